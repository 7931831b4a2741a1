/* The MediaTek vendor download library's interface: ten plain C functions. Status results
 * are 0 for success, otherwise one of the FLASHTOOL_E_* codes; the session handle is 0 for
 * none. It sits with the engine, where a vendor's header would; the library (our stand-in,
 * src/flashtool) implements it. */
#ifndef FLASHTOOL_H
#define FLASHTOOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FLASHTOOL_API __attribute__((visibility("default")))

typedef struct FlashToolCallbacks {
  void* user;
  void* reserved;
  int (*progress)(void* user, uint32_t ignored, uint64_t bytes_done);
} FlashToolCallbacks;

/* Failure codes of the stand-in library. */
enum {
  FLASHTOOL_E_NOT_STARTED = 0x0A010001,  /* no startup before the call, or cleanup without one */
  FLASHTOOL_E_BAD_ARGUMENT = 0x0A010002, /* null pointer, bad size or handle */
  FLASHTOOL_E_NO_DEVICE = 0x0A010003,    /* scan time-out, or the port is not present */
  FLASHTOOL_E_BUSY = 0x0A010004,         /* the device or session is used by another call */
  FLASHTOOL_E_AUTH = 0x0A010005,         /* authentication blob refused */
  FLASHTOOL_E_DA = 0x0A010006,           /* download agent or flash-mode document refused */
  FLASHTOOL_E_STATE = 0x0A010007,        /* call not allowed in the session's state */
  FLASHTOOL_E_DOCUMENT = 0x0A010008,     /* malformed command document */
  FLASHTOOL_E_MEM_REF = 0x0A010009,      /* malformed MEM reference */
  FLASHTOOL_E_PARTITION = 0x0A01000A,    /* unknown partition or unit */
  FLASHTOOL_E_RANGE = 0x0A01000B,        /* data beyond the partition or unit */
  FLASHTOOL_E_IO = 0x0A01000C,           /* the device's storage failed */
  FLASHTOOL_E_HANGUP = 0x0A01000D,       /* the device went away */
  FLASHTOOL_E_BUFFER = 0x0A01000E,       /* reply does not fit the target buffer */
  FLASHTOOL_E_INJECTED = 0x0A01000F      /* default code of an injected failure */
};

FLASHTOOL_API int flashtool_env_set_log(int level, const char* folder);
FLASHTOOL_API int flashtool_startup(int flags);
FLASHTOOL_API int flashtool_create_session(void);
FLASHTOOL_API int flashtool_scan_device(const char* filter, char* reply, int reply_size, int timeout_ms, int flags);
FLASHTOOL_API int flashtool_connect_device(int session, const char* port, const char* options, const char* auth,
                                           int reserved1, int reserved2);
FLASHTOOL_API int flashtool_enter_mode(int session, const char* mode, const char* flash_mode_xml,
                                       const char* runtime_parameters, const FlashToolCallbacks* callbacks);
FLASHTOOL_API int flashtool_execute_command(int session, const char* command, const FlashToolCallbacks* callbacks);
FLASHTOOL_API const char* flashtool_get_last_error_msg(int session_or_code);
FLASHTOOL_API int flashtool_destroy_session(int session);
FLASHTOOL_API int flashtool_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif
