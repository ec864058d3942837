#include "web/site/LogLineTexts.h"

namespace bh {

std::string AcmeUpdateFailureText(std::string_view host, std::string_view error, std::string_view directory) {
  std::string text = "ACME update for host ";
  text += host;
  text += " failed with error ";
  text += error;
  text += " at ";
  text += directory;
  return text;
}

}  // namespace bh
