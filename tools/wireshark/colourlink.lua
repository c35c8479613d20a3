-- Wireshark/tshark dissector for colourlink's colour record.
--
-- The layout follows app/networkPacket.h, where the program's record is defined. One UDP
-- datagram of 16 bytes carries one record, little-endian:
--   0  red      signed 32-bit
--   4  green    signed 32-bit
--   8  blue     signed 32-bit
--   12 counter  unsigned 32-bit, the server's frame counter (records sent, from 0)
-- A datagram of any other length on the port is flagged as malformed.
--
-- Use: tshark -X lua_script:colourlink.lua ..., or copy this file into
-- ~/.local/lib/wireshark/plugins/. The UDP port is a preference (colourlink.port, default
-- 20290): Edit > Preferences > Protocols > COLOURLINK, or -o colourlink.port:N.

local RECORD_SIZE = 16  -- sizeof(networkPacket), clrecord::kRecordSize in app/networkPacket.h
local DEFAULT_PORT = 20290

local proto = Proto("colourlink", "colourlink colour record")

local f_red = ProtoField.int32("colourlink.red", "Red", base.DEC)
local f_green = ProtoField.int32("colourlink.green", "Green", base.DEC)
local f_blue = ProtoField.int32("colourlink.blue", "Blue", base.DEC)
local f_counter = ProtoField.uint32("colourlink.counter", "Frame counter", base.DEC)
local f_length = ProtoField.uint32("colourlink.length", "Datagram length", base.DEC)
proto.fields = { f_red, f_green, f_blue, f_counter, f_length }

local e_bad_length = ProtoExpert.new("colourlink.bad_length", "Not a 16-byte colour record",
                                     expert.group.MALFORMED, expert.severity.ERROR)
proto.experts = { e_bad_length }

proto.prefs.port = Pref.uint("UDP port", DEFAULT_PORT, "UDP port of the colour group")

local udp_table = DissectorTable.get("udp.port")
local registered_port = DEFAULT_PORT

function proto.dissector(buffer, pinfo, tree)
  local length = buffer:len()
  pinfo.cols.protocol = "COLOURLINK"
  local subtree = tree:add(proto, buffer(), "colourlink colour record")
  if length ~= RECORD_SIZE then
    local item = subtree:add(f_length, length):set_generated()
    item:add_proto_expert_info(e_bad_length,
      string.format("colour record of %d bytes; a record has %d", length, RECORD_SIZE))
    pinfo.cols.info = string.format("Malformed colour record, %d bytes", length)
    return length
  end
  local red = buffer(0, 4):le_int()
  local green = buffer(4, 4):le_int()
  local blue = buffer(8, 4):le_int()
  local counter = buffer(12, 4):le_uint()
  subtree:add_le(f_red, buffer(0, 4))
  subtree:add_le(f_green, buffer(4, 4))
  subtree:add_le(f_blue, buffer(8, 4))
  subtree:add_le(f_counter, buffer(12, 4))
  subtree:append_text(string.format(", colour %d %d %d, frame %u", red, green, blue, counter))
  pinfo.cols.info = string.format("Colour %d %d %d  frame %u", red, green, blue, counter)
  return length
end

-- A changed preference moves the dissector to the new port.
function proto.prefs_changed()
  if proto.prefs.port ~= registered_port then
    udp_table:remove(registered_port, proto)
    registered_port = proto.prefs.port
    udp_table:add(registered_port, proto)
  end
end

udp_table:add(registered_port, proto)
