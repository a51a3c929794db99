// Inside the layer only: how a blocking call learns that TerminateThread
// wants its thread to end, so that it can give up instead of being killed.
#ifndef WINAPI_THREAD_CANCEL_H_
#define WINAPI_THREAD_CANCEL_H_

namespace winapi_internal {

// True once TerminateThread has been called for the calling thread. Always
// false on threads that CreateThread did not start.
bool TerminationRequested();

}  // namespace winapi_internal

#endif  // WINAPI_THREAD_CANCEL_H_
