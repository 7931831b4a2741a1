#pragma once
// The programmers and download agents as the product bundle carries them, read without the
// tool's own lookup: the embedded resource of an id, deciphered or enciphered by the openssl
// command line with the key and IV the bundle gives the resource's type. Tests use them to
// check what the tool serves, and the simulated phones to know which programmer to accept.
#include <cstdint>
#include <vector>

// The embedded bytes of a resource, empty when there is none.
std::vector<uint8_t> EmbeddedResourceBytes(const char* resourceType, int32_t id);
// AES-256-CBC with the bundle's DP_KEY_<type> and DP_IV_<type>.
std::vector<uint8_t> OpensslDpCipher(bool encrypt, int type, const std::vector<uint8_t>& in);
// The plain programmer or download agent of a "DEVICEPROGRAMMER" resource of that type.
// The Full programmer of product 47113 (0x10001), the one the simulated Qualcomm phones
// take, is resource 131 of type 0.
std::vector<uint8_t> BundleProgrammer(int32_t resourceId, int type);
