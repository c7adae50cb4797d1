// Fuzz builds only: clang 14 with this libstdc++ has no std::source_location (it lacks the
// builtin the library's version needs), so one is made from the older location builtins.
#ifndef QUIREFOLD_FUZZ_SOURCE_LOCATION_COMPAT_H_
#define QUIREFOLD_FUZZ_SOURCE_LOCATION_COMPAT_H_

#include <cstdint>
#include <source_location>

#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location location;
    location.file_ = file;
    location.function_ = function;
    location.line_ = line;
    location.column_ = column;
    return location;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};
}  // namespace std
#endif

#endif  // QUIREFOLD_FUZZ_SOURCE_LOCATION_COMPAT_H_
