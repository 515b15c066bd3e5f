// An ICU common data package that holds no items, built as the wheel's libicudata.
//
// ICU's common library (libicuuc) needs a library that exports its data package under the name
// icudtNN_dat, and Debian's libicudata carries every locale, converter and collation table:
// 31 MB of the wheel's 54 MB unpacked. Korvex uses ICU only for lower- and upper-casing with the
// root locale and for character properties, and those tables are compiled into libicuuc itself,
// so the wheel carries this empty package instead. scripts/test-wheel compares the casing and
// property results over every code point with the full data and with this package.
//
// Built by scripts/build-wheel with -DICU_DATA_SYMBOL=icudtNN_dat for the ICU being linked.
#include <cstdint>

namespace {

// The layout of an ICU data header (udata.h: DataHeader with UDataInfo), then the table of
// contents of a "CmnD" package: its item count.
struct EmptyPackage {
  std::uint16_t header_size;
  std::uint8_t magic1;
  std::uint8_t magic2;
  std::uint16_t info_size;
  std::uint16_t reserved_word;
  std::uint8_t is_big_endian;
  std::uint8_t charset_family;
  std::uint8_t sizeof_uchar;
  std::uint8_t reserved_byte;
  std::uint8_t data_format[4];
  std::uint8_t format_version[4];
  std::uint8_t data_version[4];
  std::uint32_t item_count;
};

}  // namespace

// `extern "C"` without braces gives the constant external linkage and ICU's unmangled name.
extern "C" __attribute__((visibility("default"), aligned(16)))
const EmptyPackage ICU_DATA_SYMBOL = {
    .header_size = 24,
    .magic1 = 0xda,
    .magic2 = 0x27,
    .info_size = 20,
    .reserved_word = 0,
    .is_big_endian = 0,
    .charset_family = 0,  // ASCII
    .sizeof_uchar = 2,
    .reserved_byte = 0,
    .data_format = {'C', 'm', 'n', 'D'},
    .format_version = {1, 0, 0, 0},
    .data_version = {0, 0, 0, 0},
    .item_count = 0,
};
