// @ts-check
// Build-time settings shared with the shell and the service (one source of truth).
import product from '../../config/product.json';

export const PRODUCT_NAME = product.product_name;
export const VERSION = product.version;
export const DEFAULT_SERVICE_ORIGIN = product.service_origin;
export const IDP_ORIGIN = product.idp_origin;
export const IDP_ACCOUNT_PAGE = IDP_ORIGIN + '/account/';
export const WEBSITE = product.website;
export const PRIVACY_PAGE = product.privacy_page;
export const COOKIE_PAGE = product.cookie_page;
export const APP_ID = product.app_id;
export const SIGNIN_CALLBACK = product.signin_callback;
