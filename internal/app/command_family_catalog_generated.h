// The rows of the command family catalogue as compiled-in constants: each
// family's id, label, purpose and command ids.
//
// The rows, command_family_catalog_generated.cpp, are written by
// scripts/make_command_families.py from the definitions it holds; change those
// and run the script rather than editing the rows. Only the catalogue record
// (generatedCommandFamilyCatalog, command_family_catalog_record.cpp) reads them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace corvane::app::familytable {

struct familyRow {
  std::string_view id;
  std::string_view label;
  std::string_view purpose;
  std::initializer_list<std::string_view> commands;  // ascending
};

// The families in ascending id order, kFamilyCount of them.
extern const familyRow kFamilies[];
extern const std::size_t kFamilyCount;

}  // namespace corvane::app::familytable
