// Serving the embedded page files under lantern://localhost/.
#include "shell/gtk/page_scheme.hpp"

#include <string>

#include "shell/call_router.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/page_request.hpp"

namespace tosukaya::shell::gtk {
namespace {

// Wraps the bytes in a memory stream and finishes the request with them; only a non-200 status is
// set explicitly, so 200 keeps the response's default.
void finish(WebKitURISchemeRequest* request, const void* data, std::size_t size, const char* mime_type,
            int status) {
  // g_bytes_new copies the data, so callers may pass buffers that die as soon as finish returns.
  GBytesPtr bytes(g_bytes_new(data, size));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type);
  if (status != 200)
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_page_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& files = *static_cast<const PageFileTable*>(user_data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(std::string(kPageOrigin) + "/")) {
    static constexpr char kNotOurs[] = "not a page of this program";
    finish(request, kNotOurs, sizeof kNotOurs - 1, "text/plain", 404);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as the root "/".
  auto response = serve_page_request(files, path != nullptr ? path : "/");
  if (!response) {
    finish(request, nullptr, 0, "text/plain", 404);
    return;
  }
  finish(request, response->body.data(), response->body.size(), response->mime_type.c_str(), 200);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageFileTable& files) {
  const std::string scheme(kPageScheme);
  // The table is passed by address with no destroy notify, so it must outlive the context; the
  // const_cast only fits gpointer.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request,
                                         const_cast<PageFileTable*>(&files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tosukaya::shell::gtk
