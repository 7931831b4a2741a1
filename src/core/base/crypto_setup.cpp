/*
 * One OpenSSL set-up call, with its configuration loaded, made before threads start.
 */
#include "core/base/crypto_setup.h"

#include <openssl/crypto.h>

void PrepareCryptoForThreads() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); }
