// The load-testing service client: JSON:API documents under "/v2/" of its
// base URL, gzip multipart uploads, and the failure error built from an
// answer that is not the expected one. The commands make one Client when
// they run; the operations of each resource live in a file of their own
// (test_cases.h, ...), on top of the shared steps here.
#pragma once

#include <chrono>
#include <istream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/veltrane/perftest/errors.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/http/request.h"
#include "platform/url/values.h"
#include "platform/value/value.h"

namespace veltrane::perftest {

// The time limit of each whole exchange, reading the body included.
inline constexpr std::chrono::seconds kClientTimeout{120};

// The link members the program reads; empty when absent.
struct Links {
  std::string self;
  std::string self_web;
  std::string download;
  std::string test_run;
};

// The service's human-readable message.
struct Meta {
  std::string message;
};

class Client {
 public:
  // address is the base URL, used as given; every request goes to it
  // followed by a path beginning "/v2/".
  Client(std::string address, platform::http::Client http) : address_(std::move(address)), http_(std::move(http)) {}

  const std::string& address() const { return address_; }
  const platform::http::Client& http() const { return http_; }

  // The URL of path (which begins "/v2/") below the base.
  std::string URL(std::string_view path) const { return address_ + std::string(path); }
  // Sends req; a transport error (time-out and cancellation included)
  // comes back unchanged.
  platform::core::Result<platform::http::Response> Do(const platform::http::Request& req) const {
    return http_.Do(req);
  }

 private:
  std::string address_;
  platform::http::Client http_;
};

// One reference, name or id as one escaped path segment ("/" travels as
// "%2F"); "" and the dot segments "." and ".." are refused, since the
// service would read them as a different path.
platform::core::Result<std::string> PathSegment(std::string_view ref);

// A body-less request with "Accept: application/json" unless accept is
// empty.
platform::core::Result<platform::http::Request> NewRequest(const platform::core::Context& ctx, std::string_view method,
                                                           const std::string& url,
                                                           std::string_view accept = "application/json");

// The file part of an upload: its field name, file name, media type and
// content, read to its end and gzip-compressed.
struct UploadFile {
  std::string field;
  std::string file_name;
  std::string content_type;
  std::istream* content = nullptr;
};

// The multipart upload: the gzip file part first, then one part per value
// of each form field; the whole body is built in memory first.
platform::core::Result<platform::http::Request> FileUploadRequest(
    const platform::core::Context& ctx, const std::string& url, std::string_view method,
    const std::map<std::string, std::vector<std::string>>& fields, const UploadFile& file);

// A form-encoded POST (keys in order); content_type "" sends no
// Content-Type header.
platform::core::Result<platform::http::Request> FormRequest(const platform::core::Context& ctx, const std::string& url,
                                                            const platform::url::Values& form,
                                                            std::string_view content_type);

// The success tests.
bool IsCompatibleContentType(std::string_view header, std::initializer_list<std::string_view> allowed);
bool IsExpectedResponseType(const platform::http::Response& resp, std::initializer_list<int> statuses);
bool IsJavascriptResponse(const platform::http::Response& resp);

// The failure error of a response that failed its test: the unauthorised
// error for 401, an Error for a readable JSON payload (its details
// formatted with decoder), else a message naming the status and media
// type. Reads the body only when it is JSON.
platform::core::Error UnmarshalGenericAPIResponseIntoError(platform::http::Response& resp,
                                                           const ErrorDecoder& decoder = {});

// Reads a whole body, as "error reading response body: ..." on failure.
platform::core::Result<std::string> ReadBody(platform::http::Response& resp);

// Sends req and reads the whole body of an answer whose status is one of
// statuses; any other answer is the service's failure, its details
// formatted with decoder.
platform::core::Result<std::string> ExpectBody(const Client& c, const platform::http::Request& req,
                                               std::initializer_list<int> statuses, const ErrorDecoder& decoder = {});

// The "links" object of a document or resource (none when absent).
platform::core::Result<std::optional<Links>> LinksFromJSONAPI(const platform::value::Value* links);
// The "warnings" of a "meta" object, each formatted as a detail is not yet.
platform::core::Result<std::vector<ErrorDetail>> UnmarshalMetaWarningsFromJSONAPI(const platform::value::Value* meta);

// A JSON:API document as the readers of the resource files see it.
struct Document {
  platform::value::Value root;
  // The resource objects of "data", in order.
  std::vector<const platform::value::Value*> resources;
  bool is_list = false;
  std::optional<Links> links;  // the document's own
  std::optional<Meta> meta;    // the document's own
};

// Parses body as a document whose resources must all be of type; a
// single-resource document when list is false, else a list document.
platform::core::Result<Document> ReadDocument(std::string_view body, std::string_view type, bool list);

// Of a resource object: its id, one attribute by name, its own "links" and
// "meta", and the included resource that a relationship names.
std::string ResourceID(const platform::value::Value& resource);
const platform::value::Value* Attribute(const platform::value::Value& resource, std::string_view name);
const platform::value::Value* ResourceMember(const platform::value::Value& resource, std::string_view name);
const platform::value::Value* Related(const Document& doc, const platform::value::Value& resource,
                                      std::string_view relationship);
// The id (a JSON string) of a to-one relationship, or null.
const platform::value::Value* RelationshipID(const platform::value::Value& resource, std::string_view relationship);
// The resource's own "meta" with its "message" (none when it has no meta).
platform::core::Result<std::optional<Meta>> ResourceMeta(const platform::value::Value& resource);
// The identifiers of a to-many relationship (empty when it has none), and
// the included resource one of them names (nullptr when not included).
std::span<const platform::value::Value> RelationshipData(const platform::value::Value& resource,
                                                         std::string_view relationship);
const platform::value::Value* Included(const Document& doc, const platform::value::Value& identifier);

// Attribute readers: absent or null leave the target unchanged, the wrong
// type fails naming the attribute.
platform::core::Status StringAttribute(const platform::value::Value& resource, std::string_view name, std::string& out);
platform::core::Status TimeAttribute(const platform::value::Value& resource, std::string_view name,
                                     std::optional<platform::value::TimeValue>& out);
platform::core::Status IntAttribute(const platform::value::Value& resource, std::string_view name, int64_t& out);
platform::core::Status BoolAttribute(const platform::value::Value& resource, std::string_view name, bool& out);

const platform::value::RecordType& DescribeRecord(const Links*);
const platform::value::RecordType& DescribeRecord(const Meta*);

}  // namespace veltrane::perftest
