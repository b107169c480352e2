/*
 * Keeps an editing copy of the profile list, the index of the shown profile and the controls'
 * fields for it. FillTable copies a list in and CopyFromTable copies it back out; Show loads a
 * profile into the fields. Choose and PrepareTest first store the fields into the shown profile,
 * and New stores them as a new profile. In prompt form, New and choosing another profile are
 * refused.
 */
#include "settings/LoginProfileEditor.h"

#include <memory>

#include "foundation/Log.h"

CLoginProfileEditor::CLoginProfileEditor(bool passwordPromptForm)
    : mPromptForm(passwordPromptForm), mList(kPArrOwning | kPArrSorted)
{
}

void CLoginProfileEditor::FillTable(CLoginProfileList const& list, unsigned short show)
{
    CopyProfileList(list, mList);
    if (mList.Count() == 0)
        mList.insert(new CLoginProfile);
    // An index past the end, such as kNoProfile, shows the first profile instead.
    Show(show < mList.Count() ? show : 0);
}

void CLoginProfileEditor::CopyFromTable(CLoginProfileList& list) const
{
    CopyProfileList(mList, list);
}

void CLoginProfileEditor::Show(int index)
{
    mShown = index;
    // When at gives no profile, the fields keep their previous values.
    if (CLoginProfile const* p = mList.at(index))
        mFields = RetrieveFields(*p);
}

std::vector<CString> CLoginProfileEditor::PopupItems() const
{
    std::vector<CString> items;
    for (CLoginProfile* p : mList)
        items.push_back(p->Description().Empty() ? CString(" ") : p->Description());
    return items;
}

bool CLoginProfileEditor::StoreCurrentProfile(CString& alert)
{
    CLoginProfile* shown = mList.at(mShown);
    if (!FW_CHECK(shown))
        return false;
    const int index = StoreProfileIntoList(mFields, mList, shown, alert);
    if (index < 0)
        return false;
    // Storing re-sorts the list, so the shown index follows the profile to its new place.
    Show(index);
    return true;
}

bool CLoginProfileEditor::New(CString& alert)
{
    if (mPromptForm)
        return false;
    // If the fields are refused, the unique_ptr frees the profile; otherwise the owning list takes
    // it.
    auto fresh = std::make_unique<CLoginProfile>();
    const int index = StoreProfileIntoList(mFields, mList, fresh.get(), alert);
    if (index < 0)
        return false;
    (void)fresh.release(); // the list holds it now
    Show(index);
    return true;
}

bool CLoginProfileEditor::Delete()
{
    if (!CanDelete())
        return false;
    mList.remove(mShown, 1);
    // This shows the profile that moved into the freed index, or the new last profile when the
    // last was deleted.
    Show(mShown < mList.Count() ? mShown : mList.Count() - 1);
    return true;
}

bool CLoginProfileEditor::Choose(int index, CString& alert)
{
    if (index == mShown)
        return true;
    if (mPromptForm || !mList.at(index))
        return false;
    // The pointer is kept so the profile can be found by identity after the re-sort.
    CLoginProfile* chosen = mList[index];
    if (!StoreCurrentProfile(alert))
        return false;
    // Storing may have re-sorted the list.
    for (int i = 0; i < mList.Count(); ++i)
        if (mList[i] == chosen)
            Show(i);
    return true;
}

void CLoginProfileEditor::MethodChanged(short method)
{
    CLoginProfile const* shown = ShownProfile();
    mFields.method = method;
    // Local always uses the default port; other methods keep the shown profile's choice.
    mFields.useDefaultPort = (shown && shown->UseDefaultPort()) || method == kLoginLocal;
}

bool CLoginProfileEditor::PrepareTest(CLoginProfile& out, CString& alert)
{
    if (!StoreCurrentProfile(alert))
        return false;
    CLoginProfile const* shown = ShownProfile();
    // The shown profile exists here because StoreCurrentProfile succeeded.
    if (!shown->ConnectionComplete()) {
        alert = "Login data incomplete. Please correct fields first.";
        return false;
    }
    GLogPrintf(kLogNotable, "Testing login for \xD2%s\xD3 \xC9", shown->InfoString().c_str());
    out = *shown;
    return true;
}
