#pragma once
// The annotation of a file stored as RBL: each annotated RBL line is shown
// decoded. Separator lines ("#") add nothing; the type and creator line shows
// them as characters; other header lines are shown as they are; a resource
// line becomes a short description (type and ID, name, length, attributes)
// and a hex dump of its data, every line of it belonging to the revision of
// the RBL line. Lines that do not decode are shown with what is wrong.

#include "documents/AnnotationBozo.h"

class CRBLAnnotationBozo : public CAnnotationBozo {
public:
    using CAnnotationBozo::CAnnotationBozo;

protected:
    void AddLineContent(uint32_t item, char const* text) override;

private:
    void AddRBLItem(uint32_t item, std::string const& text) { AddLineVerbatim(item, text.c_str()); }
};
