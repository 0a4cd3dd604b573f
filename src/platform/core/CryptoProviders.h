// OpenSSL's "legacy" (the ciphers of older PFX files) and "default" providers, loaded for as long
// as the holder lives. Both, explicitly and first: loading only "legacy" switches "default" off.
// Unloaded at the end so that a leak check at exit finds nothing of theirs.
#pragma once

#include <openssl/provider.h>

namespace reinf {

class CryptoProviders {
public:
    CryptoProviders()
        : m_legacy(OSSL_PROVIDER_load(nullptr, "legacy")), m_default(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~CryptoProviders()
    {
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
    }
    CryptoProviders(const CryptoProviders &) = delete;
    CryptoProviders &operator=(const CryptoProviders &) = delete;

private:
    OSSL_PROVIDER *m_legacy;
    OSSL_PROVIDER *m_default;
};

} // namespace reinf
