// Parameter strings: the slash-keyed text ("/Data Log/Grade 3") of every settings file and of the
// slash-format messages exchanged with caller terminals, print terminals and outside programs.
//
// A field is "/" + key + " " + value; a value runs to the next single "/" or the end of the text.
// Inside a value "//" stands for "/" and "#(20)" for a blank. Lookups are byte-wise and
// case-sensitive and take the first occurrence of a key. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of `key` ("/Data"); empty when the source is empty or the key is absent. A blank is
// appended to a key that does not end in one, so "/Grad" does not match "/Grade ".
std::string GetParamText(std::string_view source, std::string_view key);

// The value of `key` (matched exactly as passed) converted like atol; -1 when the key is absent.
int32_t GetParamNumber(std::string_view source, std::string_view key);

// The value with every "/" doubled, ready to be written into a parameter string.
std::string EscapeParamValue(std::string_view value);
// A value as written in a parameter string ("//" and "#(20)" in it), as it is meant.
std::string UnescapeParamValue(std::string_view written);

// Splits at every `separator`; empty pieces never appear. Unless keep_blanks, pieces are stripped
// of surrounding white space. The list is cleared first.
void SplitText(std::string_view source, std::string_view separator, bool keep_blanks,
               std::vector<std::string>& pieces);

// Splits like SplitText and converts each piece like atol; a piece without the digit "0" that
// converts to 0 (no digits) is dropped. The list is cleared first.
void SplitNumbers(std::string_view source, std::string_view separator,
                  std::vector<uint32_t>& numbers);

namespace qms {

// White space as the C library's isspace sees it in the "C" locale.
bool IsBlank(char c);
std::string_view StripBlanks(std::string_view text);

// C atol on a system with 32-bit long: leading white space, optional sign, decimal digits; no
// digits gives 0; values beyond the 32-bit range saturate.
int32_t AtolLike(std::string_view text);

// C atoi reduced to the low 32 bits of its value: "4294967295" and "-1" both give -1.
int32_t AtoiLow32(std::string_view text);

}  // namespace qms
