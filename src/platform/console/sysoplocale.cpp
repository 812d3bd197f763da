// The sysop's locale, looked at through a locale object of its own. See
// sysoplocale.h.
#include "platform/console/sysoplocale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace plat {

namespace {

// The environment's LC_CTYPE, or none when it names no locale we have.
locale_t environmentctype() { return newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0)); }

bool named(const char* codeset, const char* name) {
  return codeset != nullptr && strcasecmp(codeset, name) == 0;
}

}  // namespace

bool utf8name(const char* name) {
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  std::string codeset = dot != nullptr ? dot + 1 : name;
  codeset = codeset.substr(0, codeset.find('@'));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

bool localeutf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    const bool utf8 = utf8name(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    return utf8;
  }
  // A locale the machine does not have: its name still says what the
  // sysop's terminal was set up for.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return utf8name(value);
  }
  return false;
}


InputDecoder sysopinput() {
  if (localeutf8()) return InputDecoder();
  InputDecoder latin1 = InputDecoder::latin1();
  locale_t ctype = environmentctype();
  if (ctype == static_cast<locale_t>(0)) return latin1;
  const char* codeset = nl_langinfo_l(CODESET, ctype);
  if (codeset == nullptr || named(codeset, "ANSI_X3.4-1968") || named(codeset, "ASCII")) {
    freelocale(ctype);
    return latin1;
  }
  UpperHalf upper;
  locale_t before = uselocale(ctype);
  for (size_t i = 0; i < upper.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    std::mbstate_t state{};
    wchar_t wc = 0;
    upper[i] = std::mbrtowc(&wc, &byte, 1, &state) == 1 ? static_cast<char32_t>(wc)
                                                        : static_cast<char32_t>(0x80 + i);
  }
  uselocale(before);
  freelocale(ctype);
  return InputDecoder(upper);
}

}  // namespace plat
