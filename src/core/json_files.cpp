/*
 * Thin wrappers over load_json_or_default that use its default limit and accepted root types;
 * read_json keeps only the value and drops the read-only flag and the error.
 */
#include "core/json_files.h"

namespace kestrova {

JsonLoadResult read_json_result(const std::filesystem::path& path, const std::function<json::Value()>& default_factory) {
    return load_json_or_default(path, default_factory);
}

json::Value read_json(const std::filesystem::path& path, const json::Value& default_value) {
    return read_json_result(path, [&default_value] { return default_value; }).value;
}

}  // namespace kestrova
