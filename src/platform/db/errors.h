#pragma once

#include <stdexcept>
#include <string>

namespace db {

// An error of the dataset engine; its text is shown to the user as it stands.
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const std::string &message)
        : std::runtime_error(message)
    {
    }
};

// A malformed or hostile data packet.
class PacketError : public DataSetError {
public:
    explicit PacketError(const std::string &message)
        : DataSetError(message)
    {
    }
};

// The silent exception: any event handler may throw it to stop the operation
// that fired it. Nothing is shown; the dataset stays consistent.
class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace db
