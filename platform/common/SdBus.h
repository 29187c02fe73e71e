#pragma once

// The owning handles for what sd-bus hands out: a bus connection, a message, a slot (a match,
// a pending call's callback or a served object, which goes away with its slot) and a peer's
// credentials.

#include <systemd/sd-bus.h>

#include "platform/common/UniqueHandle.h"

namespace halterby::sdbus {

/// A connection: flushed and closed when the last reference goes.
using Bus = UniqueHandle<sd_bus, &sd_bus_flush_close_unref>;
using Message = UniqueHandle<sd_bus_message, &sd_bus_message_unref>;
using Slot = UniqueHandle<sd_bus_slot, &sd_bus_slot_unref>;
using Creds = UniqueHandle<sd_bus_creds, &sd_bus_creds_unref>;

}  // namespace halterby::sdbus
