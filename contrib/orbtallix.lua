-- Wireshark dissector for the configuration frames of the serial-to-Ethernet
-- modules: requests to UDP port 50000, answers to port 60000, every datagram
-- one 285-byte frame (docs/PROTOCOL.md, docs/CAPTURE.md).
--
--   wireshark -X lua_script:contrib/orbtallix.lua capture.pcap
--   tshark -r capture.pcap -X lua_script:contrib/orbtallix.lua -V
--
-- Or copy this file to the personal Lua plugins folder (Help > About >
-- Folders). Field names follow the configuration's JSON names where they
-- exist: orbtallix.name, orbtallix.ip, orbtallix.port1.baud, ...
-- port1 is the record the window calls "Port 1" (block offset 139), port2
-- the one it calls "Port 2" (offset 74); a legacy module's one serial port
-- is shown as port1.

local orb = Proto("orbtallix", "OrbTallix module configuration")

local FRAME_SIZE = 285
local PAYLOAD = 30
local BLOCK_LENGTH = 204
local LEGACY_LENGTH = 55
local CURRENT_SIGNATURE = "VQ5580_CFG_FLAG"
local LEGACY_SIGNATURE = "ORB_TALLIX_COMM"

local commands = {
    [1] = "Write all", [2] = "Read", [3] = "Factory reset", [4] = "Search",
    [5] = "Write basic", [6] = "Write port 1", [7] = "Write port 2",
}
local command_names = {}
for code, name in pairs(commands) do
    command_names[code] = name
    command_names[code + 0x80] = name .. " reply"
end

local modes = { [0] = "TCP SERVER", [1] = "TCP CLIENT", [2] = "UDP SERVER", [3] = "UDP CLIENT" }
local parities = { [0] = "Odd", [1] = "Even", [2] = "Mark", [3] = "Space", [4] = "None" }
-- Switches are on for any non-zero byte; the stored number stays visible.
local switch = { [0] = "off" }
for v = 1, 255 do switch[v] = "on" end

local f = {
    signature = ProtoField.string("orbtallix.signature", "Signature"),
    command = ProtoField.uint8("orbtallix.command", "Command", base.HEX, command_names),
    target_mac = ProtoField.ether("orbtallix.target_mac", "Target MAC"),
    host_mac = ProtoField.ether("orbtallix.host_mac", "Host MAC"),
    length = ProtoField.uint8("orbtallix.length", "Length", base.DEC),
    payload = ProtoField.bytes("orbtallix.payload", "Payload"),

    search_mac = ProtoField.ether("orbtallix.search.mac", "MAC"),
    search_ip = ProtoField.ipv4("orbtallix.search.ip", "IP address"),
    search_ip_text = ProtoField.string("orbtallix.search.ip_text", "IP address (text)"),
    search_name = ProtoField.string("orbtallix.search.name", "Name"),
    search_version = ProtoField.string("orbtallix.search.version", "Version"),

    device_type = ProtoField.uint8("orbtallix.identity.device_type", "Device type"),
    device_sub_type = ProtoField.uint8("orbtallix.identity.device_sub_type", "Device sub-type"),
    serial_number = ProtoField.uint8("orbtallix.identity.serial_number", "Serial number"),
    hardware_version = ProtoField.uint8("orbtallix.identity.hardware_version", "Hardware version"),
    software_version = ProtoField.uint8("orbtallix.identity.software_version", "Software version"),
    name = ProtoField.string("orbtallix.name", "Module name"),
    mac = ProtoField.ether("orbtallix.mac", "Module MAC"),
    ip = ProtoField.ipv4("orbtallix.ip", "IP address"),
    gateway = ProtoField.ipv4("orbtallix.gateway", "Gateway"),
    mask = ProtoField.ipv4("orbtallix.mask", "Subnet mask"),
    dhcp = ProtoField.uint8("orbtallix.dhcp", "DHCP", base.DEC, switch),
    login_user = ProtoField.string("orbtallix.login.user", "Login user"),
    login_enabled = ProtoField.uint8("orbtallix.login.enabled", "Login enabled", base.DEC, switch),
    login_password = ProtoField.string("orbtallix.login.password", "Login password"),
    serial_negotiation = ProtoField.uint8("orbtallix.serial_negotiation", "Serial negotiation", base.DEC, switch),
    reserved = ProtoField.bytes("orbtallix.reserved", "Reserved"),
}

-- The fields of one serial port record, under orbtallix.port1.* / port2.*.
local function port_fields(prefix, title)
    local p = "orbtallix." .. prefix .. "."
    return {
        index = ProtoField.uint8(p .. "index", title .. " record index"),
        enabled = ProtoField.uint8(p .. "enabled", title .. " enabled", base.DEC, switch),
        mode = ProtoField.uint8(p .. "mode", title .. " mode", base.DEC, modes),
        random_local_port = ProtoField.uint8(p .. "random_local_port", title .. " random local port", base.DEC, switch),
        local_port = ProtoField.uint16(p .. "local_port", title .. " local port"),
        dest_ip = ProtoField.ipv4(p .. "dest_ip", title .. " destination IP"),
        dest_port = ProtoField.uint16(p .. "dest_port", title .. " destination port"),
        baud = ProtoField.uint32(p .. "baud", title .. " baud rate"),
        data_bits = ProtoField.uint8(p .. "data_bits", title .. " data bits"),
        stop_bits = ProtoField.uint8(p .. "stop_bits", title .. " stop bits"),
        parity = ProtoField.uint8(p .. "parity", title .. " parity", base.DEC, parities),
        close_on_link_loss = ProtoField.uint8(p .. "close_on_link_loss", title .. " close on link loss", base.DEC, switch),
        pack_length = ProtoField.uint32(p .. "pack_length", title .. " pack length"),
        pack_timeout = ProtoField.uint32(p .. "pack_timeout", title .. " pack timeout (x10 ms, 0 = off)"),
        retry_count = ProtoField.uint8(p .. "retry_count", title .. " retry count"),
        clear_on_connect = ProtoField.uint8(p .. "clear_on_connect", title .. " clear on connect", base.DEC, switch),
        use_domain = ProtoField.uint8(p .. "use_domain", title .. " use domain", base.DEC, switch),
        domain = ProtoField.string(p .. "domain", title .. " destination domain"),
    }
end
local port1 = port_fields("port1", "Port 1")
local port2 = port_fields("port2", "Port 2")

local all = {}
for _, t in ipairs({ f, port1, port2 }) do
    for _, field in pairs(t) do all[#all + 1] = field end
end
orb.fields = all

local e_short = ProtoExpert.new("orbtallix.short", "Datagram shorter than 285 bytes: the rest reads as zeros",
    expert.group.MALFORMED, expert.severity.NOTE)
local e_long = ProtoExpert.new("orbtallix.long", "Datagram longer than 285 bytes: the modules cut it",
    expert.group.MALFORMED, expert.severity.WARN)
orb.experts = { e_short, e_long }

-- ---- helpers ---------------------------------------------------------------

-- Bytes before the first NUL within width, no further than the datagram.
local function text_length(tvb, offset, width)
    local avail = tvb:len() - offset
    if avail <= 0 then return 0 end
    if width > avail then width = avail end
    for i = 0, width - 1 do
        if tvb(offset + i, 1):uint() == 0 then return i end
    end
    return width
end

-- Text as the tool shows it: always GB18030, the modules' code page (never
-- guessed to be UTF-8: 专业 is d7 a8 d2 b5, which is valid UTF-8 too).
local function add_text(tree, field, tvb, offset, width)
    if offset >= tvb:len() then return "" end
    local n = text_length(tvb, offset, width)
    if n == 0 then
        tree:add(field, tvb(offset, 1), "")
        return ""
    end
    local range = tvb(offset, n)
    tree:add_packet_field(field, range, ENC_GB18030)
    -- TvbRange:string() cuts the decoded text at the byte count of the range
    -- (a two-byte character becomes three); stringz() does not, but needs
    -- its NUL: the field's own, or one added to a copy.
    if offset + n < tvb:len() and tvb(offset + n, 1):uint() == 0 then
        return tvb(offset, n + 1):stringz(ENC_GB18030)
    end
    local copy = range:bytes()
    copy:append(ByteArray.new("00"))
    return copy:tvb("text"):range(0):stringz(ENC_GB18030)
end

-- "aa:bb:cc:dd:ee:ff" without name resolution, for the Info column.
local function mac_text(tvb, offset)
    local parts = {}
    for i = 0, 5 do parts[#parts + 1] = string.format("%02x", tvb(offset + i, 1):uint()) end
    return table.concat(parts, ":")
end

-- Each helper adds nothing for bytes the datagram does not have.
local function fits(tvb, offset, size) return offset + size <= tvb:len() end
local function add(tree, field, tvb, offset, size)
    if fits(tvb, offset, size) then return tree:add(field, tvb(offset, size)) end
end
local function add_le(tree, field, tvb, offset, size)
    if fits(tvb, offset, size) then return tree:add_le(field, tvb(offset, size)) end
end

-- ---- payloads --------------------------------------------------------------

local function dissect_port(tree, tvb, base_offset, p, legacy)
    local o = base_offset
    if legacy then
        -- The legacy record keeps its one port among the other fields.
        add(tree, p.mode, tvb, o + 21, 1)
        add_le(tree, p.baud, tvb, o + 34, 4)
        add(tree, p.parity, tvb, o + 38, 1)
        add(tree, p.data_bits, tvb, o + 39, 1)
        add(tree, p.stop_bits, tvb, o + 40, 1)
        add_le(tree, p.pack_timeout, tvb, o + 41, 4)
        add_le(tree, p.local_port, tvb, o + 45, 2)
        add(tree, p.dest_ip, tvb, o + 47, 4)
        add_le(tree, p.dest_port, tvb, o + 51, 2)
        add(tree, p.retry_count, tvb, o + 53, 1)
        add(tree, p.clear_on_connect, tvb, o + 54, 1)
        return
    end
    add(tree, p.index, tvb, o + 0, 1)
    add(tree, p.enabled, tvb, o + 1, 1)
    add(tree, p.mode, tvb, o + 2, 1)
    add(tree, p.random_local_port, tvb, o + 3, 1)
    add_le(tree, p.local_port, tvb, o + 4, 2)
    add(tree, p.dest_ip, tvb, o + 6, 4)
    add_le(tree, p.dest_port, tvb, o + 10, 2)
    add_le(tree, p.baud, tvb, o + 12, 4)
    add(tree, p.data_bits, tvb, o + 16, 1)
    add(tree, p.stop_bits, tvb, o + 17, 1)
    add(tree, p.parity, tvb, o + 18, 1)
    add(tree, p.close_on_link_loss, tvb, o + 19, 1)
    add_le(tree, p.pack_length, tvb, o + 20, 4)
    add_le(tree, p.pack_timeout, tvb, o + 24, 4)
    add(tree, p.retry_count, tvb, o + 28, 1)
    add(tree, p.clear_on_connect, tvb, o + 29, 1)
    add(tree, p.use_domain, tvb, o + 30, 1)
    add_text(tree, p.domain, tvb, o + 31, 34)
end

-- The 204-byte configuration block of a current module.
local function dissect_block(tree, tvb)
    local o = PAYLOAD
    local t = tree:add(orb, tvb(o, math.min(BLOCK_LENGTH, tvb:len() - o)), "Configuration block (204 bytes)")
    local id = t:add(orb, tvb(o, math.min(5, tvb:len() - o)), "Identity")
    add(id, f.device_type, tvb, o + 0, 1)
    add(id, f.device_sub_type, tvb, o + 1, 1)
    add(id, f.serial_number, tvb, o + 2, 1)
    add(id, f.hardware_version, tvb, o + 3, 1)
    add(id, f.software_version, tvb, o + 4, 1)
    local name = add_text(t, f.name, tvb, o + 5, 21)
    add(t, f.mac, tvb, o + 26, 6)
    add(t, f.ip, tvb, o + 32, 4)
    add(t, f.gateway, tvb, o + 36, 4)
    add(t, f.mask, tvb, o + 40, 4)
    add(t, f.dhcp, tvb, o + 44, 1)
    add(t, f.reserved, tvb, o + 45, 2)
    add_text(t, f.login_user, tvb, o + 47, 8)
    add(t, f.login_enabled, tvb, o + 55, 1)
    -- A capture withholds the password as eight ff bytes (an empty one stays
    -- eight zeros); kept bytes stay in the packet view, the tree does not
    -- repeat them.
    if fits(tvb, o + 56, 8) then
        local pw = tvb(o + 56, 8):bytes()
        local all_ff, all_zero = true, true
        for i = 0, 7 do
            if pw:get_index(i) ~= 0xFF then all_ff = false end
            if pw:get_index(i) ~= 0 then all_zero = false end
        end
        local shown = all_ff and "(withheld)" or (all_zero and "(empty)" or "(hidden)")
        t:add(f.login_password, tvb(o + 56, 8), shown)
    end
    add(t, f.reserved, tvb, o + 64, 1)
    add(t, f.serial_negotiation, tvb, o + 65, 1)
    add(t, f.reserved, tvb, o + 66, 8)
    -- Record 1 (offset 139) is the window's "Port 1", record 0 its "Port 2".
    for _, r in ipairs({ { port1, "Port 1", 139 }, { port2, "Port 2", 74 } }) do
        local at = o + r[3]
        if at < tvb:len() then
            local pt = t:add(orb, tvb(at, math.min(65, tvb:len() - at)), r[2] .. " (record at " .. r[3] .. ")")
            dissect_port(pt, tvb, at, r[1], false)
        end
    end
    return name
end

-- The 55-byte record of a legacy module.
local function dissect_legacy(tree, tvb)
    local o = PAYLOAD
    local t = tree:add(orb, tvb(o, math.min(LEGACY_LENGTH, tvb:len() - o)), "Legacy record (55 bytes)")
    local name = add_text(t, f.name, tvb, o + 0, 21)
    add(t, f.ip, tvb, o + 22, 4)
    add(t, f.mask, tvb, o + 26, 4)
    add(t, f.gateway, tvb, o + 30, 4)
    local pt = t:add(orb, tvb(o, math.min(LEGACY_LENGTH, tvb:len() - o)), "Port 1")
    dissect_port(pt, tvb, o, port1, true)
    return name
end

local function byte_at(tvb, offset)
    if offset < tvb:len() then return tvb(offset, 1):uint() end
    return 0  -- a short datagram reads as zero-padded
end

-- Current answer: IP at 30, name at 34, version byte at 30 + length.
local function dissect_current_answer(tree, tvb)
    local t = tree:add(orb, tvb(PAYLOAD, tvb:len() - PAYLOAD), "Search answer (current)")
    add(t, f.search_mac, tvb, 17, 6)
    add(t, f.search_ip, tvb, PAYLOAD, 4)
    local name = add_text(t, f.search_name, tvb, PAYLOAD + 4, FRAME_SIZE)
    local at = PAYLOAD + byte_at(tvb, 29)
    if at >= FRAME_SIZE then
        t:add(f.search_version, "?"):set_generated()
    elseif at < tvb:len() then
        t:add(f.search_version, tvb(at, 1), tostring(tvb(at, 1):uint()))
    else
        t:add(f.search_version, "0"):set_generated()
    end
    return name
end

-- Legacy answer: the IP as text at 30, the name right after its NUL.
local function dissect_legacy_answer(tree, tvb)
    local t = tree:add(orb, tvb(PAYLOAD, tvb:len() - PAYLOAD), "Search answer (legacy)")
    add(t, f.search_mac, tvb, 17, 6)
    local ip_text = add_text(t, f.search_ip_text, tvb, PAYLOAD, FRAME_SIZE)
    local a, b, c, d = ip_text:match("^(%d+)%.(%d+)%.(%d+)%.(%d+)$")
    if a and tonumber(a) < 256 and tonumber(b) < 256 and tonumber(c) < 256 and tonumber(d) < 256 then
        t:add(f.search_ip, Address.ip(ip_text)):set_generated()
    end
    local name = ""
    local name_at = PAYLOAD + text_length(tvb, PAYLOAD, FRAME_SIZE) + 1
    if name_at < tvb:len() then name = add_text(t, f.search_name, tvb, name_at, FRAME_SIZE) end
    t:add(f.search_version, "1.0"):set_generated()
    return name
end

-- ---- the frame -------------------------------------------------------------

local function dissect(tvb, pinfo, tree)
    if tvb:len() < PAYLOAD then return 0 end
    pinfo.cols.protocol = "OrbTallix"
    local t = tree:add(orb, tvb(0, tvb:len()))
    if tvb:len() < FRAME_SIZE then t:add_proto_expert_info(e_short) end
    if tvb:len() > FRAME_SIZE then t:add_proto_expert_info(e_long) end

    local signature = add_text(t, f.signature, tvb, 0, 16)
    local code = tvb(16, 1):uint()
    t:add(f.command, tvb(16, 1))
    t:add(f.target_mac, tvb(17, 6))
    t:add(f.host_mac, tvb(23, 6))
    local length = tvb(29, 1):uint()
    t:add(f.length, tvb(29, 1))

    local info = command_names[code] or string.format("Code 0x%02x", code)
    local mac = mac_text(tvb, 17)
    if mac ~= "00:00:00:00:00:00" then info = info .. " " .. mac end

    local name
    if code == 0x84 then
        -- The signature tells which pass the answer belongs to.
        if signature == LEGACY_SIGNATURE then
            name = dissect_legacy_answer(t, tvb)
        else
            name = dissect_current_answer(t, tvb)
        end
    elseif length == BLOCK_LENGTH and tvb:len() > PAYLOAD then
        name = dissect_block(t, tvb)
    elseif length == LEGACY_LENGTH and tvb:len() > PAYLOAD then
        name = dissect_legacy(t, tvb)
    elseif length > 0 and tvb:len() > PAYLOAD then
        t:add(f.payload, tvb(PAYLOAD, math.min(length, tvb:len() - PAYLOAD)))
    end
    if name and name ~= "" then info = info .. " \"" .. name .. "\"" end
    pinfo.cols.info = info
    return tvb:len()
end

function orb.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree)
end

local udp = DissectorTable.get("udp.port")
udp:add(50000, orb)
udp:add(60000, orb)

-- Frames on other ports (a simulator on a free port, a capture with other
-- made-up ports): recognised by one of the two signatures.
local function heuristic(tvb, pinfo, tree)
    if tvb:len() < PAYLOAD then return false end
    local s = tvb(0, 16):raw()
    if s ~= CURRENT_SIGNATURE .. "\0" and s ~= LEGACY_SIGNATURE .. "\0" then return false end
    dissect(tvb, pinfo, tree)
    return true
end
orb:register_heuristic("udp", heuristic)
