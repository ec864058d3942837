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

// The steps below capture `this`: they run only as continuations of the
// client's pending step, through guard_ (see AcmeClient::Step).

namespace {

constexpr uint64_t kCertificateReadLimit = 1'000'000;

// "old_" + milliseconds-like stamp + "_" + name: time in seconds times 1000
// plus a number below 1000, so that two saves in one second rarely meet.
std::string BackupName(const std::string& name) {
  return "old_" + UInt64ToString(UnixTimeNow() * 1000 + static_cast<uint64_t>(std::rand() % 1000)) + "_" + name;
}

}  // namespace

void AcmeClient::CheckDownloadedCertificate(const std::string& certificate) {
  const RsaKeyParts certKeys = GetRef(Value(acme::kCertKeys)).GetStringList();
  if (std::string error = CheckIssuedCertificate(certificate, certKeys, Text(acme::kHost), UnixTimeNow());
      !error.empty()) {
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

struct AcmeClient::CertificateFiles {
  ComponentPath folder;
  std::string certificate;
  std::string privateKey;
  ComponentPath File(const std::string& name) const {
    ComponentPath path = folder;
    path.push_back(name);
    return path;
  }
};

void AcmeClient::SaveCertificate(std::string certificate, std::string privateKey) {
  auto files = std::make_shared<CertificateFiles>(
      CertificateFiles{SitePath("https", ""), std::move(certificate), std::move(privateKey)});
  // The site folder exists; "0_site" and "https" are made where missing.
  // A failure here shows at the first write.
  const uint32_t known = static_cast<uint32_t>(ConfigPath().size() + 1);
  SetPending(GetAsyncFileSys().CreateDir(files->folder, known,
                                         guard_.Resume([this, files](uint32_t, uint32_t) { BackupPublicPem(files); })),
             Waiting::kWork);
}

void AcmeClient::BackupPublicPem(std::shared_ptr<CertificateFiles> files) {
  // A first issue has nothing to move aside.
  SetPending(GetAsyncFileSys().FastMove(files->File("public.pem"), files->File(BackupName("public.pem")),
                                        guard_.Resume([this, files](uint32_t) { WritePublicPem(files); })),
             Waiting::kWork);
}

void AcmeClient::WritePublicPem(std::shared_ptr<CertificateFiles> files) {
  SetPending(WriteFileCached(files->File("public.pem"), files->certificate,
                             guard_.Resume([this, files](uint32_t error) { BackupPrivatePem(files, error); })),
             Waiting::kWork);
}

void AcmeClient::BackupPrivatePem(std::shared_ptr<CertificateFiles> files, uint32_t error) {
  if (error != 0) {
    StopOnError("error saving public.pem: " + SystemErrorText(error));
    return;
  }
  SetPending(GetAsyncFileSys().FastMove(files->File("private.pem"), files->File(BackupName("private.pem")),
                                        guard_.Resume([this, files](uint32_t) { WritePrivatePem(files); })),
             Waiting::kWork);
}

void AcmeClient::WritePrivatePem(std::shared_ptr<CertificateFiles> files) {
  // Created 0600: only the server's own user may read the key.
  SetPending(WritePrivateFileCached(files->File("private.pem"), std::move(files->privateKey),
                                    guard_.Resume([this](uint32_t error) { FinishCertificateSave(error); })),
             Waiting::kWork);
}

void AcmeClient::FinishCertificateSave(uint32_t error) {
  if (error != 0) {
    StopOnError("error saving private.pem: " + SystemErrorText(error));
    return;
  }
  if (auto* site = CastTo<IMsg>(FindSite(Text(acme::kHost)))) site->Handle(Value(acme::kMsgReload), Value(int32_t{0}));
  LogThen("saved new cert OK", [this] {
    PropertyMap changes;
    changes.Set(Value("last_issue"), Value(static_cast<uint64_t>(UnixTimeNow())));
    changes.Set(Value("fail_count"), Value());
    UpdateStoredState(std::move(changes), [this] { NextHost(); });
  });
}

void AcmeClient::ReadCurrentCertificate(int64_t sinceIssue) {
  SetPending(
      ReadFileCached(SitePath("https", "public.pem"), 0, kCertificateReadLimit,
                     guard_.Resume([this, sinceIssue](std::string text, uint32_t) { DecideRenewal(text, sinceIssue); })),
      Waiting::kWork);
}

}  // namespace bh
