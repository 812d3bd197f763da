// keldran-mkhost DIR [options]: writes the sample host into DIR.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "mkhost/hostwriter.h"

namespace {

int usage() {
  std::fputs(
      "usage: keldran-mkhost DIR [--areas N] [--port P] [--user U] [--attributes A]\n"
      "                          [--screen-length L] [--node X]\n",
      stderr);
  return 2;
}

bool number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();
  hostwriter::Host host = hostwriter::samplehost();
  for (int i = 2; i < argc; ++i) {
    const char* opt = argv[i];
    if (i + 1 >= argc) return usage();
    const char* val = argv[++i];
    long v = 0;
    if (std::strcmp(opt, "--node") == 0) {
      host.node = val;
    } else if (std::strcmp(opt, "--areas") == 0 && number(val, 0, 1024, &v)) {
      // Keep the first v areas; the constants round up to whole LASTCOMB blocks.
      // Areas past the sample's own get plain names, so a big host lists well.
      for (long a = static_cast<long>(host.areas.size()) + 1; a <= v; ++a) {
        hostwriter::Area extra;
        extra.name = "Area " + std::to_string(a);
        extra.group = 'C';
        extra.messages = static_cast<int>(a % 50);
        host.areas.push_back(extra);
        host.lastRead[{static_cast<int>(host.userRecord), static_cast<int>(a)}] = 1;
      }
      host.areas.resize(static_cast<size_t>(v));
      for (auto it = host.lastRead.begin(); it != host.lastRead.end();)
        it = it->first.second > v ? host.lastRead.erase(it) : std::next(it);
      host.maxMsgAreas = static_cast<uint16_t>(((v + 15) / 16) * 16);
    } else if (std::strcmp(opt, "--port") == 0 && number(val, 0, 255, &v)) {
      host.portNumber = static_cast<uint8_t>(v);
    } else if (std::strcmp(opt, "--user") == 0 && number(val, 0, 65535, &v)) {
      host.userRecord = static_cast<uint16_t>(v);
      if (host.lastCombCallers <= v) host.lastCombCallers = static_cast<int>(v) + 1;
      // The sample's last-read values belong to whoever is the caller.
      std::map<std::pair<int, int>, uint16_t> moved;
      for (const auto& [key, l] : host.lastRead) moved[{static_cast<int>(v), key.second}] = l;
      host.lastRead = moved;
    } else if (std::strcmp(opt, "--attributes") == 0 && number(val, 0, 255, &v)) {
      host.attributes = static_cast<uint8_t>(v);
    } else if (std::strcmp(opt, "--screen-length") == 0 && number(val, 0, 255, &v)) {
      host.screenLength = static_cast<uint8_t>(v);
    } else {
      return usage();
    }
  }
  if (!hostwriter::write(host, argv[1])) {
    std::fprintf(stderr, "keldran-mkhost: cannot write the host into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
