#include "Platform/TextInput/X11ClientProcess.h"

#include <cstdlib>

#include <xcb/res.h>

X11ClientProcess::X11ClientProcess(xcb_connection_t* connection) : connection_(connection) {
    const xcb_query_extension_reply_t* resources = xcb_get_extension_data(connection, &xcb_res_id);
    if (!resources || !resources->present)
        return;
    const auto version =
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr);
    available_ = version && (version->server_major > 1 ||
                             (version->server_major == 1 && version->server_minor >= 2));
    free(version);
}

qint64 X11ClientProcess::of(xcb_window_t window) const {
    if (!available_)
        return 0;
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(
        connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr);
    if (!reply)
        return 0;
    qint64 process = 0;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0 && process == 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(ids.data) >= 1)
            process = *xcb_res_client_id_value_value(ids.data);
    }
    free(reply);
    return process;
}
