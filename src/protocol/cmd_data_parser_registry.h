// The process-wide registry of codecs, keyed by name ("E4CmdDataParser", "E5CmdDataParser"),
// and the decode trial that runs a received datagram through them.
//
// The registry is built on its first use, exactly once even when first uses race; a use that
// arrives during the build waits for it. A build that throws leaves the registry unbuilt and
// the next use builds it again. Once built it is only read, without a lock, until process
// exit, when ReleaseCmdDataParsers deletes the codecs; no scanner may be in use by then.
#ifndef FPDSCAN_PROTOCOL_CMD_DATA_PARSER_REGISTRY_H
#define FPDSCAN_PROTOCOL_CMD_DATA_PARSER_REGISTRY_H

#include <cstdint>

#include "protocol/cmd_data_parser.h"
#include "protocol/frame_buffer.h"

// Writes "E<generation>CmdDataParser" into `name`, zero-filled first. Every generation fits.
void FormatCmdDataParserName(int32_t generation, char (&name)[32]);

// Returns the codec registered under the NUL-terminated `name` (compared byte by byte), or
// null when there is none or `name` is null. Builds the registry first when needed; throws
// what the build throws (std::bad_alloc). Never changes an entry.
iCmdDataParser* FindCmdDataParser(const char* name);

// Builds the registry when it is not built yet: one codec for each of generations 4 and 5,
// and ReleaseCmdDataParsers registered to run at process exit. Throws what the build throws.
void RegisterCmdDataParsers();

// Deletes the registered codecs and empties the registry; does nothing when it is empty.
// Runs at process exit; afterwards every look-up finds nothing.
void ReleaseCmdDataParsers();

// Decodes one received datagram into `output`, trying generation 4 and then generation 5,
// and stops at the first whose output begins 55 AB; then the output's last byte is set to
// the end byte 0xAA. When no generation is accepted, the output holds the last decode that
// wrote anything, which the reply checks reject. A decoded form longer than the buffer is
// cut to kFrameBufferCapacity bytes; nothing is written past the buffer.
void TryDecode(FrameBuffer* output, const unsigned char* data, int32_t length);

#endif  // FPDSCAN_PROTOCOL_CMD_DATA_PARSER_REGISTRY_H
