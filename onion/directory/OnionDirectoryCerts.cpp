// OnionDirectory: delivering downloaded authority certificates.
#include "base/text/HexEncode.h"
#include "base/text/TextCutting.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectQueries.h"
#include "core/time/Clock.h"
#include "onion/OnionUsage.h"
#include "onion/OnionErrors.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"

namespace bh {

namespace {
constexpr size_t kMaxCertBundle = 100'000;
}  // namespace

uint32_t OnionDirectory::DeliverCertificates(std::string_view bundle) {
  OnionUsageScope usage(12);
  if (bundle.empty() || bundle.size() > kMaxCertBundle) return onionerr::kInvalidAuthCertsSize;
  IChildList* authorities = CastTo<IChildList>(
      FindChildByValue(CastTo<IChildList>(Identity()), Value(BH_ID("directory_authorities")), Value(dirkey::kType)));
  TextSpan cursor(bundle);
  std::string fingerprint;
  bool inside = false;
  const char* start = bundle.data();
  while (!cursor.empty()) {
    const char* lineStart = cursor.begin();
    const std::string_view line = TakeLine(cursor).View();
    if (line.starts_with("dir-key-certificate-version ")) {
      fingerprint.clear();
      inside = true;
      start = lineStart;
    } else if (line.starts_with("fingerprint ") && inside) {
      TextSpan rest(line.substr(12));
      fingerprint = HexDecode(NextWord(rest, WordOptions{}).View());
    } else if (line.starts_with("dir-key-certification")) {
      std::string_view end;
      while (!cursor.empty()) {
        end = TakeLine(cursor).View();
        if (end.starts_with("-----END SIGNATURE-----")) break;
        end = {};
      }
      if (end.empty()) break;
      if (inside && !fingerprint.empty() && authorities != nullptr) {
        IObj* authority = FindChildByValue(authorities, Value(fingerprint), Value(dirkey::kIdHash));
        if (IMsg* target = CastTo<IMsg>(authority)) {
          const size_t length = static_cast<size_t>(end.data() + end.size() - start);
          target->Handle(Value(BH_ID("on_cert")), Value(std::string(start, length)));
        }
      }
      fingerprint.clear();
      inside = false;
    }
  }
  Set(Value(BH_ID("certs_time")), Value(static_cast<unsigned long long>(UnixTimeNow())));
  return 0;
}

}  // namespace bh
