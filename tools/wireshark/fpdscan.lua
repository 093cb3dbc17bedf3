-- Wireshark dissector for the flat-panel detector discovery protocol of fpdscan.
--
-- Decodes requests (to UDP 27888), replies (to UDP 27999) and generation-5
-- acknowledgements, both as bare generation-4 frames and behind the 24-byte
-- generation-5 header. Datagrams that their receiver drops (fpdscan's library for
-- replies, a detector for requests) carry an fpd.drop field and an expert warning
-- that names the reason.
--
-- Load it with:  tshark -X lua_script:fpdscan.lua ...
-- or copy it into Wireshark's personal plugins folder.
--
-- Every read is bounded by the captured length first, so no input raises a
-- Lua error.

local fpd = Proto("fpd", "Flat-panel detector discovery")

local DETECTOR_PORT = 27888
local SCANNER_PORT = 27999
local GEN5_MARK = 0x9DAB5F70
local GEN5_HEADER = 24
local FRAME_BUFFER = 1024   -- the library decodes at most this many frame bytes
local MIN_FRAME = 12        -- header bytes the reply checks read
local MAX_DATAGRAM = 1472   -- longer datagrams are dropped whole by the scanner
local SHORT_LAYOUT = 0xA5
local CONFIG_FLAG = 0x80
local COMMAND = 0x60

local kinds = { [1] = "frame", [2] = "acknowledgement" }
local variants = { [0x00] = "short serial", [0x80] = "long serial", [0x75] = "configuration" }
local layouts = { [SHORT_LAYOUT] = "short", [0x00] = "long" }
local products = { [229] = "model 4", [111] = "model 1", [146] = "model C" }

-- The ports, as preferences: a site may run the protocol on others.
fpd.prefs.detector_port = Pref.uint("Detector port", DETECTOR_PORT,
    "UDP port the detectors listen on for requests")
fpd.prefs.scanner_port = Pref.uint("Scanner port", SCANNER_PORT,
    "UDP port the scanner sends from and receives replies on")

-- Fields are registered in this order, so that every run lists them alike.
local f, field_order = {}, {}
local function field(key, protofield)
    f[key] = protofield
    field_order[#field_order + 1] = protofield
end
field("type", ProtoField.string("fpd.type", "Datagram"))
field("gen", ProtoField.uint8("fpd.gen", "Generation"))
field("mark", ProtoField.uint32("fpd.mark", "Frame mark", base.HEX))
field("kind", ProtoField.uint8("fpd.kind", "Kind", base.DEC, kinds))
field("ack_request", ProtoField.uint8("fpd.ack_request", "Acknowledgement requested"))
field("reserved", ProtoField.bytes("fpd.reserved", "Reserved"))
field("frame_id", ProtoField.uint32("fpd.frame_id", "Frame id", base.HEX))
field("ack_id", ProtoField.uint32("fpd.ack_id", "Acknowledged id", base.HEX))
field("prefix", ProtoField.bytes("fpd.prefix", "Prefix", base.SPACE))
field("layout", ProtoField.uint8("fpd.layout", "Layout byte", base.HEX))
field("layout_name", ProtoField.string("fpd.layout_name", "Layout"))
field("byte3", ProtoField.uint8("fpd.byte3", "Byte 3", base.HEX))
field("marker", ProtoField.uint8("fpd.marker", "Marker", base.HEX))
field("length", ProtoField.uint16("fpd.length", "Body length"))
field("seq", ProtoField.uint8("fpd.seq", "Sequence"))
field("byte8", ProtoField.uint8("fpd.byte8", "Byte 8", base.HEX))
field("flag", ProtoField.uint8("fpd.flag", "Configuration flag", base.HEX))
field("command", ProtoField.uint8("fpd.command", "Command", base.HEX))
field("payload_length", ProtoField.uint16("fpd.payload_length", "Payload length"))
field("variant", ProtoField.uint8("fpd.variant", "Variant byte", base.HEX, variants))
field("variant_name", ProtoField.string("fpd.variant_name", "Reply variant"))
field("product", ProtoField.uint16("fpd.product", "Product code", base.DEC, products))
-- The serial as text, and all its bytes (zero bytes too) for exact matches.
field("serial", ProtoField.string("fpd.serial", "Serial number"))
field("serial_bytes", ProtoField.bytes("fpd.serial_bytes", "Serial number bytes"))
field("config", ProtoField.uint8("fpd.config", "Configuration byte"))
field("block_size", ProtoField.uint16("fpd.block_size", "Configuration block size"))
field("block", ProtoField.bytes("fpd.block", "Configuration block"))
field("end_byte", ProtoField.uint8("fpd.end", "End byte", base.HEX))
field("trailing", ProtoField.bytes("fpd.trailing", "Bytes after the frame"))
field("drop", ProtoField.string("fpd.drop", "Dropped because"))
field("request_in", ProtoField.framenum("fpd.request_in", "Request in", base.NONE, frametype.REQUEST))
field("response_in", ProtoField.framenum("fpd.response_in", "Response in", base.NONE, frametype.RESPONSE))
field("acked_by", ProtoField.framenum("fpd.acked_by", "Acknowledged by", base.NONE, frametype.ACK))
field("ack_of", ProtoField.framenum("fpd.ack_of", "Acknowledges", base.NONE, frametype.REQUEST))
fpd.fields = field_order

local e = {
    dropped = ProtoExpert.new("fpd.expert.dropped", "Dropped by its receiver",
        expert.group.MALFORMED, expert.severity.WARN),
    anomaly = ProtoExpert.new("fpd.expert.anomaly", "Unusual but accepted",
        expert.group.PROTOCOL, expert.severity.WARN),
    note = ProtoExpert.new("fpd.expert.note", "Note",
        expert.group.PROTOCOL, expert.severity.NOTE),
}
fpd.experts = { e.dropped, e.anomaly, e.note }

-- The range [offset, offset + count) of tvb, or nil when it is not all captured.
local function span(tvb, offset, count)
    if offset < 0 or count <= 0 or offset + count > tvb:len() then return nil end
    return tvb:range(offset, count)
end

local function u8(tvb, offset)
    local r = span(tvb, offset, 1)
    return r and r:uint() or nil
end

local function hex8(value) return string.format("0x%02X", value) end

-- Printable ASCII as it is, everything else as \xNN, so the Info column stays readable.
local function escape(bytes)
    return (bytes:gsub("[^\32-\126]", function(c) return string.format("\\x%02X", c:byte()) end))
end

-- The bytes through the last nonzero one, as the scanner's command shows a serial: a zero
-- byte with bytes after it is kept.
local function trim_zeros(bytes)
    return (bytes:gsub("%z+$", ""))
end

-- Adds the serial as text and as bytes from `range`, which holds exactly its bytes (nil
-- when there are none). A Wireshark string ends at a zero byte, so fpd.serial holds the
-- bytes before the first one, its tree line shows them all escaped, and fpd.serial_bytes
-- holds them all for exact matches.
local function add_serial(tree, range)
    if range then
        local item = tree:add(f.serial, range)
        if range:raw():find("\0", 1, true) then
            item:set_text("Serial number: " .. escape(range:raw()))
        end
        tree:add(f.serial_bytes, range)
    else
        tree:add(f.serial, "")
    end
end

-- Per-datagram state: the tree item, the Info column parts and the drop reason.
local Ctx = {}
Ctx.__index = Ctx

function Ctx:drop(item, reason)
    if self.dropped then return end
    self.dropped = reason
    self.root:add(f.drop, reason)
    item = item or self.root
    item:add_proto_expert_info(e.dropped, reason)
end

function Ctx:anomaly(item, text)
    (item or self.root):add_proto_expert_info(e.anomaly, text)
end

function Ctx:note(item, text)
    (item or self.root):add_proto_expert_info(e.note, text)
end

-- Adds field `field` over [offset, offset + count) of tvb when captured.
function Ctx:add(tree, field, tvb, offset, count, little_endian)
    local r = span(tvb, offset, count)
    if not r then return nil end
    if little_endian then return tree:add_le(field, r) end
    return tree:add(field, r)
end

-- The generation-5 header. Returns the header's kind, or nil when it is cut short.
local function dissect_header(ctx, tvb, tree, mark_ok)
    local n = tvb:len()
    local h = tree:add(fpd, span(tvb, 0, math.min(n, GEN5_HEADER)), "Generation-5 header")
    ctx:add(h, f.mark, tvb, 0, 4, true)
    if not mark_ok then
        ctx:anomaly(h, "frame mark is not 0x9DAB5F70: no acknowledgement is sent, "
            .. "the frame after the header is still decoded")
    end
    if n < GEN5_HEADER then
        ctx:add(h, f.kind, tvb, 4, 1)
        ctx:drop(h, string.format("generation-5 header cut short: %d of %d bytes", n, GEN5_HEADER))
        return nil
    end
    local kind = u8(tvb, 4)
    ctx:add(h, f.kind, tvb, 4, 1)
    ctx:add(h, f.ack_request, tvb, 5, 1)
    ctx:add(h, f.reserved, tvb, 6, 10)
    ctx:add(h, f.frame_id, tvb, 16, 4, true)
    ctx:add(h, f.ack_id, tvb, 20, 4, true)
    ctx.frame_id = span(tvb, 16, 4):le_uint()
    -- The scanner acknowledges only a frame of kind 1 with the right mark that asks.
    ctx.ack_request = u8(tvb, 5) == 1 and kind == 1 and mark_ok
    return kind
end

local function dissect_ack(ctx, tvb, tree)
    ctx.root:add(f.type, "ack")
    local n = tvb:len()
    local acked = span(tvb, 20, 4)
    ctx.acked_id = acked and acked:le_uint() or nil
    if acked then
        ctx.info = string.format("ack for 0x%08X", acked:le_uint())
    else
        ctx.info = "ack"
    end
    if n ~= GEN5_HEADER then
        ctx:anomaly(tree, string.format("acknowledgement of %d bytes, not %d", n, GEN5_HEADER))
    end
end

-- The request frame at `base`.
local function dissect_request(ctx, tvb, base, fr, frame_length)
    local command = u8(tvb, base + 9)
    ctx:add(fr, f.command, tvb, base + 9, 1)
    if command and command ~= COMMAND then
        ctx:drop(fr, string.format("command %s is not the discovery command 0x60", hex8(command)))
    end
    local seq = u8(tvb, base + 7)
    ctx.info = string.format("gen %d request seq %s", ctx.gen, seq or "?")
    if frame_length ~= 14 then
        ctx:anomaly(fr, string.format("a discovery request is 14 bytes, this frame %d",
            frame_length))
    end
end

-- Payload of a reply: fills variant, product, serial and configuration fields.
local function dissect_payload(ctx, tvb, fr, short, start, count)
    if count <= 0 then
        ctx:drop(fr, "the reply carries no payload")
        return
    end
    local p = fr:add(fpd, span(tvb, start, count), string.format("Payload (%d bytes)", count))
    local variant = u8(tvb, start)
    ctx:add(p, f.variant, tvb, start, 1)
    local name, need
    if short then
        if variant == 0x00 then
            name, need = "short serial", 16
        elseif variant == 0x80 then
            name, need = "long serial", 22
        elseif variant == 0x75 then
            name, need = "configuration", 257
        else
            ctx:drop(p, string.format("unknown variant byte %s (known: 0x00, 0x80, 0x75)",
                hex8(variant)))
            return
        end
    else
        local flag = u8(tvb, start - 3)
        if flag ~= CONFIG_FLAG then
            ctx:drop(p, string.format("unknown layout: long layout without the configuration "
                .. "flag 0x80 at byte 9 (found %s)", hex8(flag or 0)))
            return
        end
        if variant ~= 0x75 then
            ctx:drop(p, string.format("unknown layout: the long layout carries only "
                .. "configuration replies, variant byte is %s", hex8(variant)))
            return
        end
        name, need = "configuration", 257
    end
    if count < need then
        ctx:drop(p, string.format("payload of %d bytes is shorter than the %d a %s reply needs",
            count, need, name))
        return
    end
    local product = span(tvb, start + 1, 2):le_uint()
    ctx:add(p, f.product, tvb, start + 1, 2, true)
    local serial
    if name ~= "configuration" then
        local chars = name == "short serial" and 13 or 19
        local kept = #trim_zeros(span(tvb, start + 3, chars):raw())
        serial = escape(span(tvb, start + 3, chars):raw():sub(1, kept))
        add_serial(p, span(tvb, start + 3, kept))
        ctx.variant_name = name
    else
        -- The block starts after the variant byte; a payload of at most 512 bytes gives the
        -- first half, and the second half reads as zero.
        local size = count > 512 and 512 or 256
        local raw = span(tvb, start + 1, size):raw() .. string.rep("\0", 512 - size)
        local function at(i) return raw:byte(i + 1) end
        p:add(f.block_size, size)
        ctx:add(p, f.block, tvb, start + 1, size)
        local config = at(226)
        p:add(f.config, span(tvb, start + 1 + 226, 1), config)
        ctx.config = config
        -- The serial lies backwards in the block.
        local chars = {}
        if at(216) == 1 then
            for i = 289, 284, -1 do table.insert(chars, string.char(at(i))) end
            if size == 256 then
                ctx:anomaly(p, "19-character serial format, but its first 6 characters lie "
                    .. "beyond the 256-byte block and read as zero: the serial reads empty")
            end
        end
        for i = 255, 243, -1 do table.insert(chars, string.char(at(i))) end
        -- Laid out backwards, the serial has bytes of its own, shown as a data source.
        local kept = trim_zeros(table.concat(chars))
        serial = escape(kept)
        if #kept > 0 then
            local bytes = ByteArray.new(kept, true)
            add_serial(p, bytes:tvb("Serial number"):range(0, #kept))
        else
            add_serial(p, nil)
        end
        ctx.variant_name = string.format("configuration %d", size)
    end
    p:add(f.variant_name, ctx.variant_name)
    ctx.serial, ctx.product = serial, product
end

-- The reply frame at `base`, known to hold its whole body.
local function dissect_reply(ctx, tvb, base, fr, body_length)
    local layout = u8(tvb, base + 2)
    local short = layout == SHORT_LAYOUT
    local fixed = short and 3 or 5
    if not short then
        ctx:add(fr, f.flag, tvb, base + 9, 1)
        if layout ~= 0x00 then
            ctx:note(fr, string.format("layout byte %s is read as the long layout", hex8(layout)))
        end
    end
    local command_at = short and base + 9 or base + 10
    ctx:add(fr, f.command, tvb, command_at, 1)
    if body_length < fixed then
        ctx:drop(fr, string.format("body length %d is below the %d bytes of the %s layout",
            body_length, fixed, short and "short" or "long"))
        return
    end
    local command = u8(tvb, command_at)
    if command ~= COMMAND then
        ctx:drop(fr, string.format("command %s is not the discovery reply 0x60", hex8(command)))
        return
    end
    local start = short and base + 10 or base + 12
    local count = body_length - fixed
    fr:add(f.payload_length, count)
    dissect_payload(ctx, tvb, fr, short, start, count)
end

-- The broadcast frame at `base`: 55 AB, layout, byte 3, marker 55, body length L
-- (big-endian), body, two closing bytes, L + 9 bytes in all.
local function dissect_frame(ctx, tvb, tree, base)
    local n = tvb:len()
    local available = n - base
    local fr = tree:add(fpd, span(tvb, base, available), "Broadcast frame")
    ctx:add(fr, f.prefix, tvb, base, 2)
    if u8(tvb, base) ~= 0x55 or u8(tvb, base + 1) ~= 0xAB then
        ctx:drop(fr, "wrong prefix: the frame does not begin with 55 AB")
        return
    end
    local layout = u8(tvb, base + 2)
    ctx:add(fr, f.layout, tvb, base + 2, 1)
    if layout then fr:add(f.layout_name, layouts[layout] or "long (other value)") end
    ctx:add(fr, f.byte3, tvb, base + 3, 1)
    ctx:add(fr, f.marker, tvb, base + 4, 1)
    ctx:add(fr, f.length, tvb, base + 5, 2)
    ctx:add(fr, f.seq, tvb, base + 7, 1)
    ctx.seq = u8(tvb, base + 7)
    ctx:add(fr, f.byte8, tvb, base + 8, 1)
    if available < MIN_FRAME then
        ctx:drop(fr, string.format("frame of %d bytes is shorter than the %d header bytes",
            available, MIN_FRAME))
        return
    end
    local marker = u8(tvb, base + 4)
    if marker ~= 0x55 then
        ctx:drop(fr, string.format("marker byte is %s, not 0x55", hex8(marker)))
        return
    end
    local body_length = span(tvb, base + 5, 2):uint()
    local frame_length = body_length + 9
    -- The library decodes no more than its frame buffer holds.
    local decoded = math.min(available, FRAME_BUFFER)
    if frame_length > decoded then
        if frame_length > FRAME_BUFFER and available >= frame_length then
            ctx:drop(fr, string.format("length does not fit: a frame of %d bytes exceeds the "
                .. "%d-byte frame buffer", frame_length, FRAME_BUFFER))
        else
            ctx:drop(fr, string.format("length does not fit the datagram: body length %d needs "
                .. "%d frame bytes, the datagram holds %d", body_length, frame_length, available))
        end
        return
    end
    fr:set_len(frame_length)
    if ctx.request then
        dissect_request(ctx, tvb, base, fr, frame_length)
    else
        dissect_reply(ctx, tvb, base, fr, body_length)
    end
    local end_at = base + frame_length - 1
    local end_byte = u8(tvb, end_at)
    ctx:add(fr, f.end_byte, tvb, end_at, 1)
    if end_byte ~= 0xAA then
        if ctx.request then
            ctx:drop(fr, string.format("wrong end byte %s, not 0xAA", hex8(end_byte)))
        else
            ctx:anomaly(fr, string.format("wrong end byte %s, not 0xAA (the scanner does "
                .. "not check it)", hex8(end_byte)))
        end
    end
    local rest = n - (base + frame_length)
    if rest > 0 then
        ctx:add(tree, f.trailing, tvb, base + frame_length, rest)
        ctx:note(tree, string.format("%d bytes after the frame are ignored", rest))
    end
end

-- Links between the frames of a capture, learnt on the first pass: a reply answers the
-- latest request of its generation and sequence from the address it is sent to; an
-- acknowledgement answers the latest frame of its id from the address it goes to.
local links
local function forget_links()
    links = { request = {}, reply_of = {}, replies = {}, frame = {}, ack_of = {}, acks = {} }
end
forget_links()
fpd.init = forget_links

local function append(list_of, key, value)
    list_of[key] = list_of[key] or {}
    table.insert(list_of[key], value)
end

local function link(ctx, pinfo, root)
    local number = pinfo.number
    if not pinfo.visited then
        if ctx.acked_id then
            local acked = links.frame[tostring(pinfo.dst) .. "/" .. ctx.acked_id]
            if acked then
                links.ack_of[number] = acked
                append(links.acks, acked, number)
            end
        elseif not ctx.dropped and ctx.seq then
            if ctx.request then
                links.request[ctx.gen .. "/" .. tostring(pinfo.src) .. "/" .. ctx.seq] = number
            else
                local request = links.request[ctx.gen .. "/" .. tostring(pinfo.dst) .. "/" .. ctx.seq]
                if request then
                    links.reply_of[number] = request
                    append(links.replies, request, number)
                end
                if ctx.frame_id then
                    links.frame[tostring(pinfo.src) .. "/" .. ctx.frame_id] = number
                end
            end
        end
    end
    local function add(field, value)
        root:add(field, value):set_generated()
    end
    if links.reply_of[number] then add(f.request_in, links.reply_of[number]) end
    for _, reply in ipairs(links.replies[number] or {}) do add(f.response_in, reply) end
    if links.ack_of[number] then add(f.ack_of, links.ack_of[number]) end
    for _, ack in ipairs(links.acks[number] or {}) do add(f.acked_by, ack) end
end

local function dissect(tvb, pinfo, tree)
    local n = tvb:len()
    pinfo.cols.protocol = "FPD"
    local root = tree:add(fpd, span(tvb, 0, n))
    local ctx = setmetatable({ root = root, request = pinfo.dst_port == fpd.prefs.detector_port },
        Ctx)

    local mark = span(tvb, 0, 4) and span(tvb, 0, 4):le_uint() or nil
    local base
    if u8(tvb, 0) == 0x55 and u8(tvb, 1) == 0xAB then
        ctx.gen, base = 4, 0
    elseif mark == GEN5_MARK then
        ctx.gen, base = 5, GEN5_HEADER
    elseif n > GEN5_HEADER + 1 and u8(tvb, GEN5_HEADER) == 0x55 and
        u8(tvb, GEN5_HEADER + 1) == 0xAB then
        ctx.gen, base = 5, GEN5_HEADER   -- a generation-5 header with a wrong mark
    end

    if not ctx.request and tvb:reported_len() > MAX_DATAGRAM then
        ctx:drop(root, string.format("datagram of %d bytes is longer than the %d the scanner "
            .. "receives", tvb:reported_len(), MAX_DATAGRAM))
    end
    if not ctx.gen then
        ctx:drop(root, "wrong prefix: neither a frame (55 AB) nor a generation-5 header")
    else
        root:add(f.gen, ctx.gen)
        local kind = 1
        if ctx.gen == 5 then
            kind = dissect_header(ctx, tvb, root, mark == GEN5_MARK)
        end
        -- The scanner skips the header unread and decodes any frame after it, so a header
        -- that says acknowledgement is one only when nothing follows it.
        if kind == 2 and n <= base + 1 then
            dissect_ack(ctx, tvb, root)
        elseif kind then
            if kind == 2 then
                ctx:note(root, "header kind 2 (acknowledgement), but a frame follows: the "
                    .. "scanner decodes it as any frame")
            elseif kind ~= 1 then
                ctx:note(root, string.format("header kind %d is unknown; the frame is decoded",
                    kind))
            end
            root:add(f.type, ctx.request and "request" or "reply")
            if n <= base then
                ctx:drop(root, "generation-5 header without a frame")
            else
                dissect_frame(ctx, tvb, root, base)
            end
        end
    end

    local what = ctx.request and "request" or "reply"
    local info
    if ctx.dropped then
        info = string.format("%s %s dropped: %s", ctx.gen and ("gen " .. ctx.gen) or "datagram",
            what, ctx.dropped)
    elseif ctx.info then
        info = ctx.info
    else
        info = string.format("gen %d reply, serial %s, product %d", ctx.gen, ctx.serial,
            ctx.product)
        if products[ctx.product] then info = info .. " (" .. products[ctx.product] .. ")" end
        if ctx.config then info = info .. string.format(", config %d", ctx.config) end
    end
    if ctx.gen == 5 and ctx.frame_id and not ctx.request and not info:find("^ack") then
        info = info .. string.format(" [frame 0x%08X%s]", ctx.frame_id,
            ctx.ack_request and ", ack requested" or "")
    end
    pinfo.cols.info = info
    root:append_text(": " .. info)
    link(ctx, pinfo, root)
    return n
end

function fpd.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree)
end

-- UDP hands empty payloads to no dissector, so a post-dissector flags them: the scanner
-- stores nothing for a datagram of zero bytes.
local fpd_empty = Proto("fpd_empty", "Flat-panel detector discovery, empty datagrams")
local udp_length = Field.new("udp.length")
local udp_srcport = Field.new("udp.srcport")
local udp_dstport = Field.new("udp.dstport")

local function ours(port)
    return port == fpd.prefs.detector_port or port == fpd.prefs.scanner_port
end

function fpd_empty.dissector(tvb, pinfo, tree)
    local length, src, dst = udp_length(), udp_srcport(), udp_dstport()
    if not (length and src and dst) or length.value ~= 8 then return end
    if not (ours(src.value) or ours(dst.value)) then return end
    local root = tree:add(fpd)
    local ctx = setmetatable({ root = root }, Ctx)
    ctx:drop(root, "empty datagram")
    local what = dst.value == fpd.prefs.detector_port and "request" or "reply"
    pinfo.cols.protocol = "FPD"
    pinfo.cols.info = string.format("datagram %s dropped: empty datagram", what)
    root:append_text(": empty datagram")
end
register_postdissector(fpd_empty)

local udp_port = DissectorTable.get("udp.port")
local registered = {}

local function register_ports()
    for _, port in ipairs(registered) do udp_port:remove(port, fpd) end
    registered = { fpd.prefs.detector_port, fpd.prefs.scanner_port }
    for _, port in ipairs(registered) do udp_port:add(port, fpd) end
end

function fpd.prefs_changed() register_ports() end
register_ports()
