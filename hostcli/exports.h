// Pointer types of the exports hostcli calls, taken from each library's
// export header so that a changed signature fails to compile here.
#ifndef HOSTCLI_EXPORTS_H_
#define HOSTCLI_EXPORTS_H_

#include <cstdint>
#include <type_traits>

#include "fetch_kit/fetch_kit.h"
#include "plan_agent/plan_agent.h"
#include "profile_agent/profile_agent.h"
#include "record_store/record_store.h"

namespace hostcli {

// PlanAgent
using UpdateSubscriptionInfoFn = decltype(&::UpdateSubscriptionInfo);
using GetSubscriptionInfoFn = decltype(&::GetSubscriptionInfo);
// ProfileAgent
using UpdateUserInfoFn = decltype(&::UpdateUserInfo);
// RecordStore
using OpenPDBFileFn = decltype(&::OpenPDBFile);
using CreatePDBFileFn = decltype(&::CreatePDBFile);
using HandleFn = decltype(&::ReadPDBFile);
static_assert(std::is_same_v<HandleFn, decltype(&::WritePDBFile)> &&
              std::is_same_v<HandleFn, decltype(&::ClosePDBFile)>);
using AppendRecordFn = decltype(&::AppendRecord);
using InsertRecordFn = decltype(&::InsertRecord);
using RemoveRecordFn = decltype(&::RemoveRecord);
using GetRecordFn = decltype(&::GetRecord);
// FetchKit
using CipherFn = decltype(&::Encrypt);
static_assert(std::is_same_v<CipherFn, decltype(&::Decrypt)>);
using GetFileFn = decltype(&::GetFile);
using GetHttpServerAnswerFn = decltype(&::GetHttpServerAnswer);
using SetProxySettingsFn = decltype(&::SetProxySettings);
using SetSystemProxySettingsFn = decltype(&::SetSystemProxySettings);
using ExtractFileFn = decltype(&::ExtractFile);

}  // namespace hostcli

#endif  // HOSTCLI_EXPORTS_H_
