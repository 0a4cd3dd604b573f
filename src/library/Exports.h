/* The C entry points of libreinf, as the host calls them. Only these names are exported.
 *
 *   DBSync(reserved, handle, reserved)  handle: const char* naming the host's open Qt SQL
 *                                       connection in this process (UTF-8).
 *   LibExit()
 *   Ex_F_ApuracaoReinf(reserved, modal) opens the assessment list: modal (one byte, non-zero) shows
 *                                       it and returns when it is closed; otherwise it returns at
 *                                       once, the list staying open over the host's windows.
 *
 * Our additions (a C boundary cannot carry exceptions, and the demo host must not reach into
 * the library's internals):
 *   ReinfLastError()   UTF-8 text of the error raised by the last call, "" when it succeeded.
 *                      The text stays valid until the next call into the library.
 *   ReinfDiagnostico() UTF-8 lines with what the session routines report (server time,
 *                      database user, current company and name, language); NULL on failure
 *                      (then ReinfLastError() tells why). Valid until the next call.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define REINF_EXPORT __attribute__((visibility("default")))

REINF_EXPORT void DBSync(void *reserved, void *handle, void *reserved2);
REINF_EXPORT void LibExit(void);
REINF_EXPORT void Ex_F_ApuracaoReinf(void *reserved, unsigned char modal);
REINF_EXPORT const char *ReinfLastError(void);
REINF_EXPORT const char *ReinfDiagnostico(void);

typedef void (*ReinfDBSyncFn)(void *, void *, void *);
typedef void (*ReinfLibExitFn)(void);
typedef void (*ReinfExFormFn)(void *, unsigned char);
typedef const char *(*ReinfTextFn)(void);

#ifdef __cplusplus
}
#endif
