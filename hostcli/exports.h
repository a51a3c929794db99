// Pointer types of the exports hostcli calls, taken from each library's
// export header so that a changed signature fails to compile here.
#ifndef HOSTCLI_EXPORTS_H_
#define HOSTCLI_EXPORTS_H_

#include <cstdint>
#include <type_traits>

#include "fetch_kit/fetch_kit.h"

namespace hostcli {

// PlanAgent
using UpdateSubscriptionInfoFn = int (*)(const char* email, const char* password,
                                         const char* key, const char* platform, int product,
                                         const char* device, int* subscription_id,
                                         char* expiration, unsigned int expiration_capacity,
                                         int* type, char* description,
                                         unsigned int description_capacity, int* status,
                                         char* message, int message_capacity);
using GetSubscriptionInfoFn = int (*)(const char* email, const char* password, const char* key,
                                      char* platform, int platform_capacity, int* product,
                                      char* device, int device_capacity, int* subscription_id,
                                      char* expiration, int expiration_capacity, int* type,
                                      char* description, int description_capacity, int* status,
                                      char* message, int message_capacity);
// ProfileAgent
using UpdateUserInfoFn = int (*)(const char* email, const char* password,
                                 const char* new_password, const char* first_name,
                                 const char* last_name, const char* zip, const char* country,
                                 const char* city, const char* street, const char* state,
                                 const char* location_type, const char* phone,
                                 const char* phone_type, int* status, char* text, int capacity);
// RecordStore
using OpenPDBFileFn = int (*)(const char* name, int* handle);
using CreatePDBFileFn = int (*)(const char* name, const char* creator, const char* db_name,
                                const char* type, int* handle);
using HandleFn = int (*)(int handle);  // ReadPDBFile, WritePDBFile, ClosePDBFile
using AppendRecordFn = int (*)(int handle, const void* data, int length);
using InsertRecordFn = int (*)(int handle, int index, const void* data, int length);
using RemoveRecordFn = int (*)(int handle, int index);
using GetRecordFn = const void* (*)(int handle, int index, int* length);
// FetchKit
using CipherFn = decltype(&::Encrypt);
static_assert(std::is_same_v<CipherFn, decltype(&::Decrypt)>);
using GetFileFn = int (*)(const char* url, const char* path, int access_type,
                          const char* proxy, const char* bypass);
using ExtractFileFn = int (*)(const char* log_folder, const char* archive);

}  // namespace hostcli

#endif  // HOSTCLI_EXPORTS_H_
