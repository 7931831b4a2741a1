/*
 * Encodes and decodes a block payload whose ZVEncodeHeader selects one stage: a plain copy,
 * compression or encryption. ZVEncodeBuffer validates its arguments, stamps the magic and original
 * size, clears the type field of the stage not used and hands off to a helper that records
 * EncodedSize and any parameters in Params. ZVDecodeBuffer checks the magic, makes the same choice
 * from the header and passes one usable capacity down, so that every path refuses output longer
 * than that capacity.
 */
#include "package/zv_encode.h"

#include <cstring>
#include <vector>

#include "core/base/cipher.h"
#include "core/base/console.h"
#include "package/block_args.h"
#include "package/lzma_codec.h"

namespace {

bool ValidEncodeType(int32_t type) {
  if (type >= kEncodeCopy && type <= kEncodeEncrypt) return true;
  ConsoleErr() << "Error Encode Type: " << type << "\n";
  return false;
}

bool FitsCapacity(uint64_t capacity, uint64_t needed) {
  if (needed <= capacity) return true;
  ConsoleErr() << "Error, DstBuf Size not enough, Capacity: " << capacity << ", Need: " << needed << "\n";
  return false;
}

// Sets the payload length in both *dstSize and EncodedSize but checks no capacity, so on the
// encode side dst must already hold length bytes.
bool StoreCopy(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, uint64_t length, ZVEncodeHeader* header) {
  if (length > 0) std::memcpy(dst, src, length);
  *dstSize = header->EncodedSize = length;
  return true;
}

bool EncodeEncrypted(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                     ZVEncodeHeader* header) {
  // The loop runs again only after an unknown EncryptionType: that value is rewritten to
  // AES-256-CBC in the header and the switch repeats, so the stored header names the cipher that
  // was actually used.
  for (;;) {
    switch (header->EncryptionType) {
      case kEncryptionNone:
        return StoreCopy(dst, dstSize, src, *srcSize, header);
      case kEncryptionAes256Cbc:
        // A block that asked for encryption is never stored in the clear instead.
        if (!Aes256CbcEncrypt(dst, dstSize, src, srcSize, header->Key(), header->Iv())) {
          ConsoleErr() << "Failed to Encrypt Data\n";
          return false;
        }
        header->EncodedSize = *dstSize;
        return true;
      default:
        ConsoleErr() << "Unknown Encryption Type, using default\n";
        header->EncryptionType = kEncryptionAes256Cbc;
    }
  }
}

bool CompressLzma(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                  ZVEncodeHeader* header) {
  // Params is cleared first, so the bytes after the LZMA properties the encoder writes there are
  // zero in the stored header; ParamSize1 then says how many of them are properties.
  std::memset(header->Params, 0, sizeof header->Params);
  if (!LzmaCompressBuffer(dst, dstSize, src, srcSize, header->Params)) return false;
  header->ParamSize1 = kLzmaPropsSize;
  return true;
}

bool CompressLzma2(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                   ZVEncodeHeader* header) {
  if (!Lzma2CompressBuffer(dst, dstSize, src, srcSize)) return false;
  // The LZMA2 decoder is handed Params, so the settings record used here is stored there, and
  // ParamSize1 gives its length.
  const Lzma2EncoderSettings settings = DefaultLzma2Settings();
  std::memcpy(header->Params, &settings, sizeof settings);
  header->ParamSize1 = kLzma2SettingsRecordSize;
  return true;
}

bool EncodeCompressed(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                      ZVEncodeHeader* header) {
  // The usable room is taken once from the caller's *dstSize, before a compressor overwrites
  // *dstSize with an output length.
  const uint64_t capacity = UsableCapacity(*dstSize);
  // An unknown type becomes LZMA and the loop runs again; a failed LZMA or LZMA2 attempt becomes
  // None and runs again as a plain copy. For example, with a capacity of 4096, 3000 bytes that
  // fail to compress are stored as a 3000-byte copy, but 5000 bytes fail outright.
  for (;;) {
    bool compressed = false;
    switch (header->CompressionType) {
      case kCompressionNone:
        // The plain copy is a valid block too, but only when it fits the destination.
        if (!FitsCapacity(capacity, *srcSize)) return false;
        return StoreCopy(dst, dstSize, src, *srcSize, header);
      case kCompressionLzma:
        compressed = CompressLzma(dst, dstSize, src, srcSize, header);
        break;
      case kCompressionLzma2:
        compressed = CompressLzma2(dst, dstSize, src, srcSize, header);
        break;
      default:
        ConsoleErr() << "Unknown Compression Type, using default\n";
        header->CompressionType = kCompressionLzma;
        continue;
    }
    if (compressed) {
      header->ParamSize2 = 0;
      header->EncodedSize = *dstSize;
      return true;
    }
    header->CompressionType = kCompressionNone;
    *dstSize = capacity;
  }
}

bool CopyInto(uint8_t* dst, uint64_t* dstSize, uint64_t capacity, const uint8_t* src, uint64_t length) {
  if (!FitsCapacity(capacity, length)) return false;
  if (length > 0) std::memcpy(dst, src, length);
  *dstSize = length;
  return true;
}

// The cipher writes up to the ciphertext's length; when the caller's room is shorter,
// decipher aside and keep the plaintext only if it fits.
bool DecryptInto(uint8_t* dst, uint64_t* dstSize, uint64_t capacity, const uint8_t* src, const uint64_t* srcSize,
                 const ZVEncodeHeader* header) {
  uint64_t produced = 0;
  // Example: a capacity of 100 with a 112-byte ciphertext goes through the temporary buffer;
  // plaintext of 100 bytes or fewer is copied out, and anything longer is refused before dst is
  // written.
  if (*srcSize <= capacity) {
    if (!Aes256CbcDecrypt(dst, &produced, src, srcSize, header->Key(), header->Iv())) {
      ConsoleErr() << "Failed to Decrypt Data\n";
      return false;
    }
    *dstSize = produced;
    return true;
  }
  std::vector<uint8_t> plain(*srcSize);
  if (!Aes256CbcDecrypt(plain.data(), &produced, src, srcSize, header->Key(), header->Iv())) {
    ConsoleErr() << "Failed to Decrypt Data\n";
    return false;
  }
  return CopyInto(dst, dstSize, capacity, plain.data(), produced);
}

bool DecodeLzma(uint8_t* dst, uint64_t* dstSize, uint64_t capacity, const uint8_t* src, uint64_t length,
                const ZVEncodeHeader* header) {
  // produced starts as the capacity so the decoder knows its output limit, and afterwards holds
  // the decoded length. Only lzma_sdk::kOk is accepted; any other result logs both the result and
  // the status codes.
  uint64_t produced = capacity;
  const LzmaDecodeOutcome out = LzmaDecodeAny(dst, &produced, src, length, header->Params);
  if (out.result == lzma_sdk::kOk) {
    *dstSize = produced;
    return true;
  }
  ConsoleErr() << "Failed to DeCompress Data\n" << "Error: " << out.result << "\n" << "Status: " << out.status << "\n";
  ConsoleErr() << "Failed to Decompress Data\n";
  return false;
}

bool DecodeCompressed(uint8_t* dst, uint64_t* dstSize, uint64_t capacity, const uint8_t* src,
                      const uint64_t* srcSize, const ZVEncodeHeader* header) {
  switch (header->CompressionType) {
    case kCompressionNone:
      return CopyInto(dst, dstSize, capacity, src, *srcSize);
    case kCompressionLzma:
      return DecodeLzma(dst, dstSize, capacity, src, *srcSize, header);
    case kCompressionLzma2: {
      uint64_t produced = capacity;
      if (!Lzma2DecompressBuffer(dst, &produced, src, srcSize, header->Params)) {
        ConsoleErr() << "Failed to Decompress Data\n";
        return false;
      }
      *dstSize = produced;
      return true;
    }
    default:
      ConsoleErr() << "Unknown Compression Type\n";
      return false;
  }
}

bool DecodeEncrypted(uint8_t* dst, uint64_t* dstSize, uint64_t capacity, const uint8_t* src,
                     const uint64_t* srcSize, const ZVEncodeHeader* header) {
  switch (header->EncryptionType) {
    case kEncryptionNone:
      return CopyInto(dst, dstSize, capacity, src, *srcSize);
    case kEncryptionAes256Cbc:
      return DecryptInto(dst, dstSize, capacity, src, srcSize, header);
    default:
      ConsoleErr() << "Unknown Encryption Type\n";
      return false;
  }
}

}  // namespace

bool ZVEncodeHeader::HasMagic() const { return std::memcmp(Magic, kZVEncodeMagic, sizeof Magic) == 0; }

bool ZVEncodeBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                    ZVEncodeHeader* header) {
  if (!CheckBufferArgs(dst, dstSize, src, srcSize, "Input DstDataSize", "Input SrcDataSize")) return false;
  if (!header) return ConsoleErr() << "Input ZVEncodeHeader is NULL\n", false;
  if (!ValidEncodeType(header->EncodeType)) return false;
  if (!CheckBlockLength(*srcSize, "Input SrcDataSize")) return false;

  // The magic and the original size are written before the stage runs, so they are already set
  // even if encoding then fails.
  std::memcpy(header->Magic, kZVEncodeMagic, sizeof header->Magic);
  header->OriginalSize = *srcSize;
  switch (header->EncodeType) {
    case kEncodeCopy:
      // Zeroing the type fields of the stages not used leaves only the chosen stage named. The
      // default branch is compression because ValidEncodeType has already limited EncodeType to 1
      // through 3.
      header->CompressionType = header->EncryptionType = 0;
      return StoreCopy(dst, dstSize, src, *srcSize, header);
    case kEncodeEncrypt:
      header->CompressionType = 0;
      return EncodeEncrypted(dst, dstSize, src, srcSize, header);
    default:
      header->EncryptionType = 0;
      return EncodeCompressed(dst, dstSize, src, srcSize, header);
  }
}

bool ZVDecodeBuffer(uint8_t* dst, uint64_t* dstSize, const uint8_t* src, const uint64_t* srcSize,
                    const ZVEncodeHeader* header) {
  if (!CheckBufferArgs(dst, dstSize, src, srcSize, "Input DstBufSize", "Input SrcDataSize")) return false;
  if (!header) return ConsoleErr() << "Input ZVEncodeHeader is NULL\n", false;
  if (!header->HasMagic()) return ConsoleErr() << "Error Encode Magic\n", false;
  if (!ValidEncodeType(header->EncodeType)) return false;
  if (!CheckBlockLength(*srcSize, "Input SrcDataSize")) return false;

  // A copy block is copied whatever its CompressionType holds. The default branch is encryption,
  // since EncodeType was already limited to 1 through 3.
  const uint64_t capacity = UsableCapacity(*dstSize);
  switch (header->EncodeType) {
    case kEncodeCopy:
      return CopyInto(dst, dstSize, capacity, src, *srcSize);
    case kEncodeCompress:
      return DecodeCompressed(dst, dstSize, capacity, src, srcSize, header);
    default:
      return DecodeEncrypted(dst, dstSize, capacity, src, srcSize, header);
  }
}
