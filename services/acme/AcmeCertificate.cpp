// The ACME client's certificate check and storage: the downloaded
// certificate is checked against the host, the clock and the key made for
// its request, written to the site's https folder beside its private key
// (the previous pair moved aside under time-stamped names), and the site
// is told to reload.
#include <cstdlib>

#include "base/text/NumberText.h"
#include "core/object/IMsg.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "services/acme/AcmeClient.h"
#include "services/acme/AcmeKeys.h"
#include "services/acme/AcmeRules.h"

namespace bh {

using namespace acme;

namespace {

constexpr uint64_t kCertificateReadLimit = 1'000'000;

// "old_" + milliseconds-like stamp + "_" + name: time in seconds times 1000
// plus a number below 1000, so that two saves in one second rarely meet.
std::string BackupName(const std::string& name) {
  return "old_" + UInt64ToString(UnixTimeNow() * 1000 + static_cast<uint64_t>(std::rand() % 1000)) + "_" + name;
}

}  // namespace

void AcmeClient::CheckDownloadedCertificate(const std::string& certificate) {
  const RsaKeyParts certKeys = GetRef(Value(kCertKeys)).GetStringList();
  if (std::string error = CheckIssuedCertificate(certificate, certKeys, Text(kHost), UnixTimeNow()); !error.empty()) {
    StopOnError(error);
    return;
  }
  std::string privateKey = RsaPrivateKeyPem(certKeys);
  if (privateKey.empty()) {
    StopOnError("invalid cert private key");
    return;
  }
  SaveCertificate(certificate, std::move(privateKey));
}

void AcmeClient::SaveCertificate(std::string certificate, std::string privateKey) {
  const ComponentPath folder = SitePath("https", "");
  const uint32_t known = static_cast<uint32_t>(ConfigPath().size() + 1);
  auto texts = std::make_shared<std::pair<std::string, std::string>>(std::move(certificate), std::move(privateKey));
  auto file = [folder](const std::string& name) {
    ComponentPath path = folder;
    path.push_back(name);
    return path;
  };
  std::weak_ptr<bool> alive = alive_;
  // Each step's continuation checks that the client still exists; the
  // cancel handle in pending_step keeps a stopped run from going on.
  auto guard = [alive] {
    auto flag = alive.lock();
    return flag && *flag;
  };
  SetPending(GetAsyncFileSys().CreateDir(folder, known, [this, guard, file, texts](uint32_t, uint32_t) {
    if (!guard()) return;
    ClearPending();
    // A first issue has nothing to move aside.
    SetPending(GetAsyncFileSys().FastMove(file("public.pem"), file(BackupName("public.pem")),
                                          [this, guard, file, texts](uint32_t) {
      if (!guard()) return;
      ClearPending();
      SetPending(WriteFileCached(file("public.pem"), texts->first, [this, guard, file, texts](uint32_t error) {
        if (!guard()) return;
        ClearPending();
        if (error != 0) {
          StopOnError("error saving public.pem: " + SystemErrorText(error));
          return;
        }
        SetPending(GetAsyncFileSys().FastMove(file("private.pem"), file(BackupName("private.pem")),
                                              [this, guard, file, texts](uint32_t) {
          if (!guard()) return;
          ClearPending();
          // The key file is created 0600: only the server's own user may
          // read it.
          SetPending(WritePrivateFileCached(file("private.pem"), std::move(texts->second),
                                            [this, guard](uint32_t error) {
                                              if (!guard()) return;
                                              ClearPending();
                                              FinishCertificateSave(error);
                                            }),
                     Waiting::kWork);
        }),
                   Waiting::kWork);
      }),
                 Waiting::kWork);
    }),
               Waiting::kWork);
  }),
             Waiting::kWork);
}

void AcmeClient::FinishCertificateSave(uint32_t error) {
  if (error != 0) {
    StopOnError("error saving private.pem: " + SystemErrorText(error));
    return;
  }
  if (auto* site = CastTo<IMsg>(FindSite(Text(kHost)))) site->Handle(Value(kMsgReload), Value(int32_t{0}));
  LogThen("saved new cert OK", [this] {
    PropertyMap changes;
    changes.Set(Value("last_issue"), Value(static_cast<uint64_t>(UnixTimeNow())));
    changes.Set(Value("fail_count"), Value());
    UpdateStoredState(std::move(changes), [this] { NextHost(); });
  });
}

void AcmeClient::ReadCurrentCertificate(int64_t sinceIssue) {
  std::weak_ptr<bool> alive = alive_;
  SetPending(ReadFileCached(SitePath("https", "public.pem"), 0, kCertificateReadLimit,
                            [this, alive, sinceIssue](std::string text, uint32_t) {
                              auto flag = alive.lock();
                              if (!flag || !*flag) return;
                              ClearPending();
                              DecideRenewal(text, sinceIssue);
                            }),
             Waiting::kWork);
}

}  // namespace bh
