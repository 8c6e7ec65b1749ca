#include "UDatabaseApplication.h"

MA_DEFINE_CLASS(TDatabaseApplication, TApplication)

int32_t CurrentDatabaseUserID()
{
    auto* application = dynamic_cast<TDatabaseApplication*>(gApplication);
    return application != nullptr ? application->GetCurrentUserID() : 0;
}
