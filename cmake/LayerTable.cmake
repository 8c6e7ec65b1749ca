# The layers whose includes are checked, bottom first, as the design's layer
# table orders them: a layer may include headers only of the layers before it
# in this list, and only of those it links directly.
#
# A row: target|folder|include root (folders relative to the checkout; the
# root is the folder its public include directory names, the folder itself
# when left out). Layers of equal standing (cards beside kernel, xml beside
# statements) still get an order; a link between them in the wrong direction
# is refused like any upward one.
set(ZENTAVO_LAYERS
  "platform_resources|platform/resources|platform"
  "platform_files|platform/files|platform"
  "platform_cf|platform/cf|platform"
  "platform_security|platform/security|platform"
  "platform_pcsc|platform/pcsc|platform"
  "platform_cg|platform/cg|platform"
  "platform_ui|platform/ui|platform"
  "platform_dbus|platform/dbus|platform"
  "vodarur_base|VODARUR/base"
  "vodarur_crypto|VODARUR/crypto"
  "vodarur_hbci|VODARUR/hbci"
  "vodarur_cards|VODARUR/cards"
  "vodarur_kernel|VODARUR/kernel"
  "vodarur_media|VODARUR/media"
  "vodarur_pintan|VODARUR/pintan"
  "vodarur_statements|VODARUR/statements"
  "vodarur_accountinfo|VODARUR/accountinfo"
  "vodarur_xml|VODARUR/xml"
  "vodarur_camt|VODARUR/camt"
  "vodarur_sepa|VODARUR/sepa"
  "vodarur_orders|VODARUR/orders"
  "vodarur_sepafilejob|VODARUR/SepaFileJob"
  "vodarur_paypal|VODARUR/PayPal"
  "vodarur_parseueberweisung|VODARUR/ParseUeberweisung"
  "vodarur_composition|VODARUR/composition"
  "framework|framework"
  "toolkit|toolkit"
  # The check-digit binding belongs to the shell but stands below the model,
  # whose checks call it; it links none of the layers.
  "zentavo_norvak_binding|app/norvakbinding"
  "model_store|model/store"
  "model_services|model/services"
  "model_accounts|model/accounts"
  "model_entries|model/entries"
  "model_export|model/export"
  "model_document|model/document"
  "app_shell|app/shell"
  "app_bridge|app/bridge"
  "app_entryviews|app/entryviews"
  "app_retrieval|app/retrieval"
  "app_reports|app/reports"
  # The program's start composes every layer of the program: it stands in the
  # shell's folder above them all.
  "zentavo_start|app/shell/start"
)
