#include "spellcheck/fallback_words.h"

namespace kestrova::spellcheck {

// The built-in list of the fallback mode: common English words and the
// suite's own vocabulary, sorted.
const std::array<std::string_view, FALLBACK_WORD_COUNT> FALLBACK_WORDS = {{
    "a", "able", "about", "above", "accept", "account", "across", "action", "active", "add", "after", "again",
    "against", "age", "ago", "agree", "all", "allow", "almost", "alone", "along", "already", "also", "always", "am",
    "among", "amount", "an", "and", "another", "answer", "any", "anyone", "anything", "app", "application", "are",
    "area", "around", "as", "ask", "at", "available", "away", "back", "backup", "base", "be", "beautiful", "because",
    "become", "been", "before", "begin", "below", "best", "better", "between", "big", "both", "build", "business",
    "but", "by", "calendar", "call", "can", "cannot", "case", "change", "check", "clarity", "clean", "clipboard",
    "close", "cloud", "code", "color", "come", "common", "communicate", "complete", "computer", "contact", "contacts",
    "content", "continue", "control", "copy", "correction", "could", "create", "current", "custom", "data", "date",
    "day", "default", "delete", "design", "designed", "desktop", "detail", "dictionary", "did", "different", "do",
    "document", "does", "done", "down", "draw", "during", "each", "easy", "edit", "editing", "editor", "else",
    "email", "end", "enough", "enter", "error", "even", "every", "example", "experience", "export", "extensive",
    "fast", "feature", "few", "file", "fill", "find", "first", "focus", "folder", "follow", "font", "footers", "for",
    "form", "format", "formatting", "free", "from", "full", "future", "get", "give", "go", "good", "got", "great",
    "group", "had", "has", "have", "he", "headers", "headings", "help", "her", "here", "high", "history", "home",
    "how", "however", "i", "icon", "idea", "if", "ignore", "image", "images", "impact", "import", "in", "include",
    "includes", "information", "input", "insert", "install", "installer", "into", "is", "it", "item", "its", "keep",
    "kestrova", "know", "known", "language", "large", "last", "later", "launch", "layout", "learn", "left", "less",
    "let", "like", "line", "link", "links", "list", "live", "local", "look", "made", "make", "many", "may", "me",
    "menu", "message", "might", "model", "module", "more", "most", "move", "much", "must", "my", "name", "need",
    "new", "next", "no", "normal", "not", "note", "notes", "now", "number", "numbers", "of", "off", "office",
    "offline", "old", "on", "once", "one", "only", "open", "option", "or", "order", "other", "our", "out", "over",
    "own", "page", "paragraph", "part", "people", "personal", "place", "plan", "please", "point", "possible", "power",
    "powerful", "preview", "print", "private", "productivity", "professional", "program", "project", "public", "put",
    "quick", "ready", "real", "recent", "record", "release", "remove", "replace", "report", "reset", "restore",
    "result", "review", "right", "ruler", "run", "safe", "save", "search", "see", "select", "send", "set", "settings",
    "sheets", "should", "show", "simple", "since", "slides", "small", "so", "software", "some", "source", "space",
    "spacing", "spell", "spellcheck", "start", "status", "still", "store", "style", "styles", "suggestion", "suite",
    "support", "sure", "system", "tab", "table", "tables", "take", "task", "tasks", "text", "than", "that", "the",
    "their", "them", "then", "there", "these", "they", "thing", "this", "those", "through", "time", "to", "today",
    "tool", "top", "track", "try", "two", "type", "under", "undo", "update", "use", "used", "useful", "user", "value",
    "version", "view", "want", "was", "way", "we", "web", "well", "were", "what", "when", "where", "which", "while",
    "who", "why", "will", "window", "with", "word", "work", "workflow", "would", "write", "writer", "year", "yes",
    "you", "your", "zoom",
}};

}  // namespace kestrova::spellcheck
