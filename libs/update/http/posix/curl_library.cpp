// libcurl brings some thirty libraries of its own (LDAP, Kerberos, SSH, SASL,
// OpenSSL, ...), and every start paid for loading them, and every library
// loaded after them for searching them, though only an HTTPS portal or a
// browser sign-in uses it. The functions the program calls are defined here
// instead, each handing its arguments to libcurl's own, which load_curl
// loads from TOVIK_CURL_LIBRARY (the name the build linked against) on first
// use.

// The checking macros would stand in for the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include <fmt/format.h>

#include "platform/library.hpp"
#include "update/http/curl_library.hpp"

#define TOVIK_CURL_FUNCTIONS(X) \
  X(curl_global_init)           \
  X(curl_easy_init)             \
  X(curl_easy_setopt)           \
  X(curl_easy_perform)          \
  X(curl_easy_getinfo)          \
  X(curl_easy_pause)            \
  X(curl_easy_strerror)         \
  X(curl_easy_cleanup)          \
  X(curl_slist_append)          \
  X(curl_slist_free_all)        \
  X(curl_multi_init)            \
  X(curl_multi_add_handle)      \
  X(curl_multi_remove_handle)   \
  X(curl_multi_perform)         \
  X(curl_multi_poll)            \
  X(curl_multi_info_read)       \
  X(curl_multi_strerror)        \
  X(curl_multi_cleanup)

namespace {

// Filled once by load_curl, before any handle can exist; read only after.
struct Calls {
#define TOVIK_CURL_POINTER(name) decltype(&::name) name = nullptr;
  TOVIK_CURL_FUNCTIONS(TOVIK_CURL_POINTER)
#undef TOVIK_CURL_POINTER
};

Calls calls;

}  // namespace

namespace tovik_update::http {

tovik::Status load_curl_from(const char* name) {
  auto library = tovik::platform::Library::open(name);
  if (!library) return tovik::fail(std::move(library).error());
  // All or nothing: a library that lacks a function changes no call.
  Calls found;
#define TOVIK_CURL_FIND(function)                                                          \
  found.function = reinterpret_cast<decltype(found.function)>(library->symbol(#function)); \
  if (found.function == nullptr) return tovik::fail("{} has no {}", name, #function);
  TOVIK_CURL_FUNCTIONS(TOVIK_CURL_FIND)
#undef TOVIK_CURL_FIND
  calls = found;
  return {};
}

tovik::Status load_curl() { return load_curl_from(TOVIK_CURL_LIBRARY); }

}  // namespace tovik_update::http

// Before a successful load_curl these fail as libcurl does when it cannot
// start: no handle, or CURLE_FAILED_INIT.
extern "C" {

CURLcode curl_global_init(long flags) {
  return calls.curl_global_init != nullptr ? calls.curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) { return calls.curl_easy_init != nullptr ? calls.curl_easy_init() : nullptr; }

// The one argument after the option is read with the type libcurl reads it
// with, which the option's number tells.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  if (calls.curl_easy_setopt == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode result = CURLE_OK;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = calls.curl_easy_setopt(easy, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = calls.curl_easy_setopt(easy, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    result = calls.curl_easy_setopt(easy, option, va_arg(arguments, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = calls.curl_easy_setopt(easy, option, va_arg(arguments, curl_off_t));
  } else {
    result = calls.curl_easy_setopt(easy, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* easy) { return calls.curl_easy_perform(easy); }

// Every information is asked for with one pointer to where it goes.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  va_list arguments;
  va_start(arguments, info);
  void* into = va_arg(arguments, void*);
  va_end(arguments);
  return calls.curl_easy_getinfo(easy, info, into);
}

CURLcode curl_easy_pause(CURL* easy, int mask) { return calls.curl_easy_pause(easy, mask); }

const char* curl_easy_strerror(CURLcode code) {
  return calls.curl_easy_strerror != nullptr ? calls.curl_easy_strerror(code) : "libcurl is not loaded";
}

void curl_easy_cleanup(CURL* easy) { calls.curl_easy_cleanup(easy); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return calls.curl_slist_append != nullptr ? calls.curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (calls.curl_slist_free_all != nullptr) calls.curl_slist_free_all(list);
}

CURLM* curl_multi_init(void) { return calls.curl_multi_init != nullptr ? calls.curl_multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) { return calls.curl_multi_add_handle(multi, easy); }

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return calls.curl_multi_remove_handle(multi, easy);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) { return calls.curl_multi_perform(multi, running); }

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  return calls.curl_multi_poll(multi, extra, count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return calls.curl_multi_info_read(multi, left); }

const char* curl_multi_strerror(CURLMcode code) {
  return calls.curl_multi_strerror != nullptr ? calls.curl_multi_strerror(code) : "libcurl is not loaded";
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return calls.curl_multi_cleanup(multi); }

}  // extern "C"
