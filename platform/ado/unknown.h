// ado::Unknown: what an IUnknown pointer is to ADO's objects. Connections, commands, recordsets and fields
// of the stand-in are all one; a holder of one asks it for a recordset with std::dynamic_pointer_cast, as an
// ADO caller asks QueryInterface, and a shared_ptr copy is the added reference.
#pragma once

namespace ado {

class Unknown {
public:
    virtual ~Unknown() = default;

protected:
    Unknown() = default;
    Unknown(const Unknown&) = default;
    Unknown& operator=(const Unknown&) = default;
};

}  // namespace ado
