#include "onion/client/HsIntroduction.h"

#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "crypto/AesCtr.h"
#include "crypto/SecureWipe.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/client/HsNtor.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

std::string Introduce1Plaintext(const std::string& cookie, const PropertyMap& rendezvousRelay) {
  const Value* onionKey = rendezvousRelay.FindById(dirkey::kPubKey);
  std::string plaintext = cookie;
  plaintext.append({'\0', '\x01', '\0', '\x20'});
  plaintext += onionKey != nullptr ? onionKey->GetString() : std::string();
  plaintext += LinkSpecifiersOf(rendezvousRelay);
  return plaintext;
}

std::string BuildIntroduce1(const std::string& subcredential, const std::string& authKey, const std::string& bigB,
                            const std::string& plaintext, std::string* x, std::string* bigX,
                            const std::string& secret) {
  std::string body(20, '\0');
  body.append({'\x02', '\0', '\x20'});
  body += authKey;
  body.push_back('\0');
  HsClientIntro intro = ClientIntroKeys(authKey, bigB, subcredential, secret);
  if (intro.keys.encKey.empty()) return {};
  body += intro.bigX;
  body += Aes256CtrEncrypt(plaintext, intro.keys.encKey, std::string(16, '\0'));
  body += HsMac(intro.keys.macKey, body);
  if (x != nullptr) *x = intro.x;
  if (bigX != nullptr) *bigX = intro.bigX;
  WipeString(intro.x);
  WipeString(intro.keys.encKey);
  WipeString(intro.keys.macKey);
  return body;
}

std::function<void()> SendIntroduce1(InterfacePtr<ICircuit> circuit, const std::string& subcredential,
                                     const std::string& authKey, const std::string& bigB, const std::string& cookie,
                                     const PropertyMap& rendezvousRelay,
                                     std::function<void(const std::string& bigX, const std::string& x)> onKeys,
                                     std::function<void(NetErrorCode code)> onDone) {
  std::string x, bigX;
  const std::string body =
      BuildIntroduce1(subcredential, authKey, bigB, Introduce1Plaintext(cookie, rendezvousRelay), &x, &bigX);
  if (body.empty()) {
    // An encryption key of small order gives no shared secret: nothing the
    // service could read is sent, and the next introduction point is tried.
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [onDone = std::move(onDone)] { onDone(onionerr::kInvalidMessage); });
  }
  circuit->SendRelay(0, relay::kIntroduce1, body);
  if (onKeys) onKeys(bigX, x);
  WipeString(x);

  struct Wait {
    std::function<void()> timer;
    std::function<void()> registration;
    std::function<void(NetErrorCode)> done;
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(onDone);
  wait->timer = GetNetworkApplication().AddTimedTask(
      MonotonicNanoseconds() + uint64_t{kIntroduceAckTimeoutMs} * 1'000'000ull, [wait] {
        wait->timer = nullptr;
        if (auto registration = std::exchange(wait->registration, nullptr)) registration();
        if (auto done = std::exchange(wait->done, nullptr)) done(neterr::kTimedOut);
      });
  wait->registration = circuit->AddStreamHandler(
      0,
      [wait](uint32_t command, const std::string& data) {
        if (command != relay::kIntroduceAck) return;
        if (auto timer = std::exchange(wait->timer, nullptr)) timer();
        auto registration = std::exchange(wait->registration, nullptr);
        const bool accepted = data.size() >= 2 && data[0] == 0 && data[1] == 0;
        if (auto done = std::exchange(wait->done, nullptr)) done(accepted ? 0 : neterr::kHostUnreachable);
        if (registration) registration();
      },
      [wait](NetErrorCode code) {
        wait->registration = nullptr;
        if (auto timer = std::exchange(wait->timer, nullptr)) timer();
        if (auto done = std::exchange(wait->done, nullptr)) done(code != 0 ? code : neterr::kConnectionReset);
      });
  return [wait] {
    if (auto registration = std::exchange(wait->registration, nullptr)) registration();
    if (auto timer = std::exchange(wait->timer, nullptr)) timer();
    wait->done = nullptr;
  };
}

}  // namespace bh
