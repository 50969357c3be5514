// Named streams of files. On this host a file's named stream is a user extended attribute of it
// ("user." + stream name), and a volume supports named streams when its file system takes user
// extended attributes.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <cstdint>
#include <string>

namespace arckit {

bool SupportsNamedStreams(const std::string& path);

// The stream name of a collected file: every byte equal to the separator's first character becomes
// ":", and a following byte equal to its second character becomes 0x05 ("doc.txt;#info" gives
// "doc.txt:\x05info").
std::string StreamNameFromFileName(const std::string& fileName, const std::string& separator);

// Copies a file's contents into the stream "base:name" (a stream name as above). Created new only:
// an existing stream is never replaced. Returns true when the contents reached the stream; raises
// EOSError when reading the source or writing the stream fails.
bool CopyFileToStream(const std::string& sourceFile, const std::string& streamName, uint64_t size,
                      const FILETIME& creationTime, const FILETIME& lastAccessTime,
                      const FILETIME& lastWriteTime, uint32_t attributes, bool overwrite);

}  // namespace arckit
