// Values that pass through the access layer: field values read from and written to rows, and
// parameters bound to statements.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

// A local date-time as stored in a date-time column; nullopt is the null date-time.
using CDbTime = std::optional<std::time_t>;

// A value bound to a "?" placeholder of a statement, or set into a field.
// std::monostate is SQL null; CDbTime without a value is a null date-time.
using CDbValue = std::variant<std::monostate, int32_t, int64_t, double, std::string, CDbTime>;
