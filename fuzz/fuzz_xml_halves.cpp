// A part checked in two halves on two threads may pass only when the
// sequential check passes it: the first byte picks the split among the
// part's start tags, the rest is the part.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ooxml_preflight/errors.h"
#include "ooxml_preflight/xml_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < xml.size(); ++i) {
        if (xml[i] == '<' && xml[i + 1] != '/' && xml[i + 1] != '!' && xml[i + 1] != '?') starts.push_back(i);
    }
    if (starts.empty()) return 0;
    const std::size_t k = starts[data[0] % starts.size()];
    const kestrova::ooxml_detail::XmlBounds bounds{2000, 24, 5};
    const std::function<void()> none = [] {};
    bool sequential = true;
    try {
        kestrova::ooxml_detail::check_xml(xml, "part.xml", bounds, none, false);
    } catch (const kestrova::OOXMLPreflightError&) {
        sequential = false;
    }
    if (kestrova::ooxml_detail::check_xml_halves_at(xml, k, "part.xml", bounds, none) && !sequential) {
        std::fprintf(stderr, "fuzz_xml_halves: split at %zu passed a part the sequential check refuses\n", k);
        std::abort();
    }
    return 0;
}
