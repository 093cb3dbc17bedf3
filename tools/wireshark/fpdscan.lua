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

local f = {
    type = ProtoField.string("fpd.type", "Datagram"),
    gen = ProtoField.uint8("fpd.gen", "Generation"),
    mark = ProtoField.uint32("fpd.mark", "Frame mark", base.HEX),
    kind = ProtoField.uint8("fpd.kind", "Kind", base.DEC, kinds),
    ack_request = ProtoField.uint8("fpd.ack_request", "Acknowledgement requested"),
    reserved = ProtoField.bytes("fpd.reserved", "Reserved"),
    frame_id = ProtoField.uint32("fpd.frame_id", "Frame id", base.HEX),
    ack_id = ProtoField.uint32("fpd.ack_id", "Acknowledged id", base.HEX),
    prefix = ProtoField.uint16("fpd.prefix", "Prefix", base.HEX),
    layout = ProtoField.uint8("fpd.layout", "Layout byte", base.HEX),
    layout_name = ProtoField.string("fpd.layout_name", "Layout"),
    byte3 = ProtoField.uint8("fpd.byte3", "Byte 3", base.HEX),
    marker = ProtoField.uint8("fpd.marker", "Marker", base.HEX),
    length = ProtoField.uint16("fpd.length", "Body length"),
    seq = ProtoField.uint8("fpd.seq", "Sequence"),
    byte8 = ProtoField.uint8("fpd.byte8", "Byte 8", base.HEX),
    flag = ProtoField.uint8("fpd.flag", "Configuration flag", base.HEX),
    command = ProtoField.uint8("fpd.command", "Command", base.HEX),
    payload_length = ProtoField.uint16("fpd.payload_length", "Payload length"),
    variant = ProtoField.uint8("fpd.variant", "Variant byte", base.HEX, variants),
    variant_name = ProtoField.string("fpd.variant_name", "Reply variant"),
    product = ProtoField.uint16("fpd.product", "Product code"),
    serial = ProtoField.string("fpd.serial", "Serial number"),
    config = ProtoField.uint8("fpd.config", "Configuration byte"),
    block_size = ProtoField.uint16("fpd.block_size", "Configuration block size"),
    block = ProtoField.bytes("fpd.block", "Configuration block"),
    end_byte = ProtoField.uint8("fpd.end", "End byte", base.HEX),
    trailing = ProtoField.bytes("fpd.trailing", "Bytes after the frame"),
    drop = ProtoField.string("fpd.drop", "Dropped because"),
}
fpd.fields = {}
for _, field in pairs(f) do table.insert(fpd.fields, field) end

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

-- A C string: the bytes up to the first zero.
local function c_string(bytes)
    local zero = bytes:find("\0", 1, true)
    if zero then return bytes:sub(1, zero - 1) end
    return bytes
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
    ctx.ack_request = u8(tvb, 5) == 1
    return kind
end

local function dissect_ack(ctx, tvb, tree)
    ctx.root:add(f.type, "ack")
    local n = tvb:len()
    local acked = span(tvb, 20, 4)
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
        serial = escape(span(tvb, start + 3, chars):raw())
        p:add(f.serial, span(tvb, start + 3, chars), serial)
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
        serial = escape(c_string(table.concat(chars)))
        p:add(f.serial, span(tvb, start + 1 + 243, 13), serial)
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
    ctx:add(fr, f.prefix, tvb, base, 2, true)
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

local function dissect(tvb, pinfo, tree)
    local n = tvb:len()
    pinfo.cols.protocol = "FPD"
    local root = tree:add(fpd, span(tvb, 0, n))
    local ctx = setmetatable({ root = root, request = pinfo.dst_port == DETECTOR_PORT }, Ctx)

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
        if kind == 2 then
            dissect_ack(ctx, tvb, root)
        elseif kind then
            if kind ~= 1 then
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
        if ctx.config then info = info .. string.format(", config %d", ctx.config) end
    end
    if ctx.gen == 5 and ctx.frame_id and not ctx.request and not info:find("^ack") then
        info = info .. string.format(" [frame 0x%08X%s]", ctx.frame_id,
            ctx.ack_request and ", ack requested" or "")
    end
    pinfo.cols.info = info
    root:append_text(": " .. info)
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

local function ours(port) return port == DETECTOR_PORT or port == SCANNER_PORT end

function fpd_empty.dissector(tvb, pinfo, tree)
    local length, src, dst = udp_length(), udp_srcport(), udp_dstport()
    if not (length and src and dst) or length.value ~= 8 then return end
    if not (ours(src.value) or ours(dst.value)) then return end
    local root = tree:add(fpd)
    local ctx = setmetatable({ root = root }, Ctx)
    ctx:drop(root, "empty datagram")
    local what = dst.value == DETECTOR_PORT and "request" or "reply"
    pinfo.cols.protocol = "FPD"
    pinfo.cols.info = string.format("datagram %s dropped: empty datagram", what)
    root:append_text(": empty datagram")
end
register_postdissector(fpd_empty)

local udp_port = DissectorTable.get("udp.port")
udp_port:add(DETECTOR_PORT, fpd)
udp_port:add(SCANNER_PORT, fpd)
