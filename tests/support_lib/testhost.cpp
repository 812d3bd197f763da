#include "support_lib/testhost.h"

#include <utility>

namespace e2e {

hostwriter::Area area(const std::string& name, int messages) {
  hostwriter::Area a;
  a.name = name;
  a.messages = messages;
  return a;
}

hostwriter::Host testhost(std::vector<hostwriter::Area> areas, uint8_t attributes, uint16_t userRecord) {
  hostwriter::Host h;
  h.areas = std::move(areas);
  h.portNumber = 1;
  h.attributes = attributes;
  h.userRecord = userRecord;
  return h;
}

}  // namespace e2e
