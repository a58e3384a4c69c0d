// A PKCS#11 module for the tests: SoftHSM2 with the lockout of a smart card, which SoftHSM2 lacks. After
// two wrong user PINs in the process, every user login answers CKR_PIN_LOCKED. Linked not to be
// unloaded, so that the count survives the module being let go.

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

namespace {

CK_FUNCTION_LIST Funcoes;
CK_FUNCTION_LIST_PTR Real = nullptr;
int PinsErrados = 0;

CK_RV Login(CK_SESSION_HANDLE Sessao, CK_USER_TYPE Usuario, CK_UTF8CHAR_PTR Pin, CK_ULONG Tamanho) {
    if (Usuario == CKU_USER && PinsErrados >= 2) {
        return CKR_PIN_LOCKED;
    }
    const CK_RV Resultado = Real->C_Login(Sessao, Usuario, Pin, Tamanho);
    if (Usuario == CKU_USER && Resultado == CKR_PIN_INCORRECT) {
        ++PinsErrados;
    }
    return Resultado;
}

}  // namespace

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR Lista) {
    if (!Real) {
        void* Biblioteca = dlopen(VORN_SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL);
        auto* Obter = Biblioteca
                          ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(Biblioteca, "C_GetFunctionList"))
                          : nullptr;
        if (!Obter || Obter(&Real) != CKR_OK) {
            return CKR_GENERAL_ERROR;
        }
        Funcoes = *Real;
        Funcoes.C_Login = Login;
    }
    *Lista = &Funcoes;
    return CKR_OK;
}
