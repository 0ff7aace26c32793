// libxml2 reports what goes wrong outside a parser with handlers of its own (its decoders, its input
// buffers, running out of memory) to the calling thread's error handlers, which print on standard error
// until someone sets them. While a ThreadErrors lives, those reports go to the caller's receiver instead,
// and nothing is printed; its end puts the thread's former handlers back.
// REQUIRES: made and destroyed on one thread, as a local; several nest.
#pragma once

#include <libxml/xmlerror.h>

namespace xml::dom {

class ThreadErrors {
public:
    // receive(context, error) for each report; a null receive drops them.
    ThreadErrors(xmlStructuredErrorFunc receive, void* context);
    ~ThreadErrors();
    ThreadErrors(const ThreadErrors&) = delete;
    ThreadErrors& operator=(const ThreadErrors&) = delete;

private:
    xmlStructuredErrorFunc formerReceive;
    void* formerReceiveContext;
    xmlGenericErrorFunc formerPrint;
    void* formerPrintContext;
};

}  // namespace xml::dom
