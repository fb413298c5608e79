// Run-time classes, objects and command targets.
#include <afxwin.h>

// Returns nullptr for a class that has no creation function.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Walks from this class through each m_pfnGetBaseClass until it meets pBaseClass or reaches a
// class without a base. A class therefore counts as derived from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
        if (c == pBaseClass)
            return TRUE;
    return FALSE;
}

// The root of every chain: it has no creation function and no base, so the walk in IsDerivedFrom
// stops here.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
    // The table holds only the end marker, and the null base pointer ends every message-map walk
    // at CCmdTarget.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Commands (WM_COMMAND entries) of this target's map chain.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The most derived map is searched first, then each base map in turn. The first WM_COMMAND
    // entry whose code matches and whose ID range covers nID decides the outcome, even if a base
    // map has another match.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != WM_COMMAND || e->nCode != static_cast<UINT>(nCode) || nID < e->nID || nID > e->nLastID)
                continue;
            // With pHandlerInfo, the handler is only reported to the caller and not called.
            if (pHandlerInfo) {
                pHandlerInfo->pTarget = this;
                pHandlerInfo->pmf = e->pfn;
                return TRUE;
            }
            LRESULT result = 0;
            const WPARAM wParam = MAKEWPARAM(nID, nCode);
            // The handler receives the ID and code packed into wParam and pExtra as lParam. Its
            // BOOL becomes the result, and the LRESULT it writes is dropped.
            return e->pfn(this, wParam, reinterpret_cast<LPARAM>(pExtra), &result);
        }
    }
    return FALSE;
}
