#pragma once

// The one conversion of the core's enumerations for the result classes: an enumerator becomes
// the text its `to_text` gives (e.g. "pruned_too_easy", "SWEET_SPOT"). Results are output only,
// so the kind has no way back.

#include <string>
#include <string_view>

#include "python/value_kinds.h"

namespace korvex::python {

template <class Enum>
struct EnumText {
  using value_type = Enum;
  static PyObject* to_python(value_type value) {
    return Text::to_python(std::string(to_text(value)));
  }
};

}  // namespace korvex::python
