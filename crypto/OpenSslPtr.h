#pragma once
// Owning pointers to OpenSSL objects, each freed with its own function. For
// .cpp files of crypto/ and their tests only: it brings in OpenSSL's headers.
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

namespace bh::crypto_internal {

template <auto Free>
struct OpenSslFree {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <class T, auto Free>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

using BioPtr = OpenSslPtr<BIO, &BIO_free>;
// Numbers are cleared as they are freed, since they may hold key parts.
using BnPtr = OpenSslPtr<BIGNUM, &BN_clear_free>;
using MdCtxPtr = OpenSslPtr<EVP_MD_CTX, &EVP_MD_CTX_free>;
using ParamBldPtr = OpenSslPtr<OSSL_PARAM_BLD, &OSSL_PARAM_BLD_free>;
using ParamPtr = OpenSslPtr<OSSL_PARAM, &OSSL_PARAM_free>;
using PkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, &EVP_PKEY_CTX_free>;
using PkeyPtr = OpenSslPtr<EVP_PKEY, &EVP_PKEY_free>;
using ReqPtr = OpenSslPtr<X509_REQ, &X509_REQ_free>;
using X509Ptr = OpenSslPtr<X509, &X509_free>;

}  // namespace bh::crypto_internal
