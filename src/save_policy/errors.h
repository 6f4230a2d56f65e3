/*
 * Exception kinds and message patterns for refused saves. SavePolicyError carries its text through
 * std::runtime_error and a kind name through NamedError. The two subclasses only change that name,
 * so a handler catching SavePolicyError also takes them. The patterns are fmt format strings whose
 * {} slots are filled in order.
 */
#pragma once
// Error kinds and messages of the save policy.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

class SavePolicyError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    // Returns the exact class name, so code holding only a NamedError can tell the three refusals
    // apart.
    std::string_view kind() const noexcept override { return "SavePolicyError"; }
};

class ImportedSourceProtectionError : public SavePolicyError {
public:
    using SavePolicyError::SavePolicyError;
    std::string_view kind() const noexcept override { return "ImportedSourceProtectionError"; }
};

class UnsupportedSaveFormatError : public SavePolicyError {
public:
    using SavePolicyError::SavePolicyError;
    std::string_view kind() const noexcept override { return "UnsupportedSaveFormatError"; }
};

namespace save_policy_messages {
inline constexpr std::string_view UNKNOWN_MODULE = "Unknown save policy module: {}";
inline constexpr std::string_view IMPORT_ONLY =
    "{} is import-only in Kestrova {}. Choose a Kestrova-native or supported export format instead.";
// The slots are the module, then the suffix, which is the reverse of IMPORT_ONLY's order.
inline constexpr std::string_view CANNOT_WRITE = "Kestrova {} cannot write {}.";
inline constexpr std::string_view NO_EXTENSION = "Kestrova {} cannot write a file without an extension.";
inline constexpr std::string_view PROTECTED_SOURCE =
    "The original imported file is protected. Choose a different filename or folder so Kestrova can save a new copy.";
inline constexpr std::string_view DESTINATION_IS_FOLDER = "The selected destination is a folder, not a file.";
inline constexpr std::string_view NO_OUTPUT = "The save operation did not produce an output file.";
inline constexpr std::string_view NAME_TOO_LONG = "The file name is too long for this file system.";
}  // namespace save_policy_messages

}  // namespace kestrova
