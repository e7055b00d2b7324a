/*
 * Turns any code a download or install ends with into a sentence in the setup's language.
 * GetInternetErrorText tries the setup's own codes first, then each base range in turn, taking the
 * base off and passing the inner code to the libcurl, HTTP or errno handler. Windows codes are
 * looked up next, and anything left gets the general sentence with the code's number. Every table
 * maps a code to the number of its text, and a lookup that finds nothing gives 0, which sends the
 * code on to the next test.
 */
#include "DownloadErrors.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "SetupMessages.h"
#include "SetupStrings.h"

using namespace DownloadErrors;

namespace {

// Each range holds the 0x10000 codes from its base upward; for example, 0xE0020194 is HTTP status
// 404 (0x194).
constexpr std::uint32_t kRangeSize = 0x10000;

namespace Text {
constexpr int WrongSize = 186;
constexpr int StoppedAnswering = 222;
constexpr int CannotStart = 223;
constexpr int ProgramsNotAllowed = 227;
constexpr int NoTargetName = 240;
constexpr int Cancelled = 241;
constexpr int ClosedEarly = 242;
constexpr int NothingLeft = 243;
constexpr int AuthenticationRequired = 244;
constexpr int NotModified = 245;
constexpr int Forbidden = 246;
constexpr int HttpStatus = 247;
constexpr int HttpNoSuchFile = 248;
constexpr int UnsupportedScheme = 249;
constexpr int ConnectionRefused = 250;
constexpr int HostNotFound = 251;
constexpr int ProxyNotFound = 252;
constexpr int Unreachable = 253;
constexpr int TimedOut = 254;
constexpr int ConnectionReset = 255;
constexpr int NothingAnswered = 256;
constexpr int UntrustedAuthority = 257;
constexpr int CertificateNotVerified = 258;
constexpr int HandshakeFailed = 259;
constexpr int RemoteFileNotFound = 260;
constexpr int LoginRefused = 261;
constexpr int AnswerNotUnderstood = 262;
constexpr int TooManyRedirects = 263;
constexpr int RedirectNotFollowed = 264;
constexpr int DownloadFailed = 265;
constexpr int DiskFull = 266;
constexpr int AccessDenied = 267;
constexpr int ReadOnly = 268;
constexpr int NotFound = 269;
constexpr int DiskFailed = 270;
constexpr int OutOfMemory = 271;
constexpr int FileFailed = 272;
constexpr int Unexpected = 273;
constexpr int FolderNotMade = 275;
}  // namespace Text

// A code and the number of its text in SetupStrings; several codes may share one text.
struct CodeText {
  std::uint32_t code;
  int text;
};

constexpr CodeText kOwnTexts[] = {
    {kNoTargetName, Text::NoTargetName},
    {kCancelled, Text::Cancelled},
    {kClosedEarly, Text::ClosedEarly},
    {kNothingLeft, Text::NothingLeft},
    {kAuthenticationRequired, Text::AuthenticationRequired},
    {kNotModified, Text::NotModified},
    {kForbidden, Text::Forbidden},
    {kStoppedAnswering, Text::StoppedAnswering},
    {kLargerThanExpected, Text::WrongSize},
    {kUnsupportedScheme, Text::UnsupportedScheme},
    {kConnectionRefused, Text::ConnectionRefused},
    {kConnectionReset, Text::ConnectionReset},
    {kUntrustedAuthority, Text::UntrustedAuthority},
    {kCannotStart, Text::CannotStart},
    {kProgramsNotAllowed, Text::ProgramsNotAllowed},
};

constexpr CodeText kWindowsTexts[] = {
    {2, Text::NotFound},     {3, Text::NotFound},  {5, Text::AccessDenied}, {8, Text::OutOfMemory},
    {14, Text::OutOfMemory}, {19, Text::ReadOnly}, {39, Text::DiskFull},    {112, Text::DiskFull},
};

constexpr CodeText kTransferTexts[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, Text::RedirectNotFollowed},
    {CURLE_URL_MALFORMAT, Text::UnsupportedScheme},
    {CURLE_COULDNT_RESOLVE_PROXY, Text::ProxyNotFound},
    {CURLE_COULDNT_RESOLVE_HOST, Text::HostNotFound},
    {CURLE_COULDNT_CONNECT, Text::Unreachable},
    {CURLE_WEIRD_SERVER_REPLY, Text::AnswerNotUnderstood},
    {CURLE_REMOTE_ACCESS_DENIED, Text::Forbidden},
    {CURLE_FTP_COULDNT_RETR_FILE, Text::RemoteFileNotFound},
    {CURLE_OUT_OF_MEMORY, Text::OutOfMemory},
    {CURLE_OPERATION_TIMEDOUT, Text::TimedOut},
    {CURLE_TOO_MANY_REDIRECTS, Text::TooManyRedirects},
    {CURLE_GOT_NOTHING, Text::NothingAnswered},
    {CURLE_SSL_CONNECT_ERROR, Text::HandshakeFailed},
    {CURLE_PEER_FAILED_VERIFICATION, Text::CertificateNotVerified},
    {CURLE_SSL_CACERT_BADFILE, Text::CertificateNotVerified},
    {CURLE_SEND_ERROR, Text::ConnectionReset},
    {CURLE_RECV_ERROR, Text::ConnectionReset},
    {CURLE_LOGIN_DENIED, Text::LoginRefused},
    {CURLE_REMOTE_FILE_NOT_FOUND, Text::RemoteFileNotFound},
};

constexpr CodeText kSystemTexts[] = {
    {ENOSPC, Text::DiskFull},    {EDQUOT, Text::DiskFull}, {EACCES, Text::AccessDenied},
    {EPERM, Text::AccessDenied}, {EROFS, Text::ReadOnly},  {ENOENT, Text::NotFound},
    {ENOTDIR, Text::NotFound},   {EIO, Text::DiskFailed},  {ENOMEM, Text::OutOfMemory},
};

// A linear scan of a small table; 0 means "not found", so no entry may carry text 0.
template <size_t N>
int textOf(const CodeText (&table)[N], std::uint32_t code) {
  for (const CodeText& entry : table)
    if (entry.code == code) return entry.text;
  return 0;
}

// Half-open, so base + 0x10000 already belongs to the next range; none of the bases in use comes
// near overflowing the sum.
bool inRange(std::uint32_t code, std::uint32_t base) { return code >= base && code < base + kRangeSize; }

// The C library's own words for errno `value`, as a detail after a translated sentence.
QString systemDetail(int value) {
  char buffer[256];
  // This is the form of strerror_r that returns a pointer, which need not point into buffer, so
  // the returned pointer is what gets read.
  const char* text = strerror_r(value, buffer, sizeof buffer);
  return text ? QString::fromLocal8Bit(text) : QString::number(value);
}

QString transferText(int curlCode) {
  // A libcurl code missing from the table still gets a sentence, with libcurl's own words inside
  // the general download-failed text.
  if (const int text = textOf(kTransferTexts, std::uint32_t(curlCode))) return SetupStrings::text(text);
  return setupText(Text::DownloadFailed, {QString::fromLatin1(curl_easy_strerror(CURLcode(curlCode)))});
}

QString httpStatusText(std::uint32_t status) {
  // 404 and 410 both mean the file is not there; any other status is named by its number.
  const bool noSuchFile = status == 404 || status == 410;
  return setupText(noSuchFile ? Text::HttpNoSuchFile : Text::HttpStatus, {QString::number(status)});
}

}  // namespace

QString systemErrorText(int errnoValue) {
  if (const int text = textOf(kSystemTexts, std::uint32_t(errnoValue))) return SetupStrings::text(text);
  return setupText(Text::FileFailed, {systemDetail(errnoValue)});
}

QString GetInternetErrorText(std::uint32_t code, const QString& subject) {
  // Only the setup's own codes and folder errors use `subject`; every other branch ignores it.
  if (const int text = textOf(kOwnTexts, code)) return setupText(text, {subject});
  // The unsigned subtraction gives the inner code, for example 0xE0010006 minus the transfer base
  // is libcurl code 6.
  if (inRange(code, kTransferErrorBase)) return transferText(int(code - kTransferErrorBase));
  if (inRange(code, kHttpStatusErrorBase)) return httpStatusText(code - kHttpStatusErrorBase);
  if (inRange(code, kSystemErrorBase)) return systemErrorText(int(code - kSystemErrorBase));
  // The folder sentence carries the errno sentence inside it, so it names the folder and the cause
  // together.
  if (inRange(code, kFolderErrorBase))
    return setupText(Text::FolderNotMade, {subject, systemErrorText(int(code - kFolderErrorBase))});
  if (const int text = textOf(kWindowsTexts, code)) return SetupStrings::text(text);
  // Cast to a signed 32-bit value, so a code with the top bit set, such as an unknown 0xE0000099,
  // prints as a negative number.
  return setupText(Text::Unexpected, {QString::number(qint32(code))});
}
