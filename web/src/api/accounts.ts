// Both accounts' status, for either page: signed out until the host says otherwise, then
// whatever arrives last, event or reply.

import { accountsStatus } from './commands';
import { signedOutAccounts } from './defaults';
import { createHostState, useHostState, type HostState } from './store';
import type { Accounts } from './types';

export type AccountsState = HostState<Accounts>;

export function createAccountsState(): AccountsState {
  return createHostState({
    initial: signedOutAccounts(),
    event: 'accounts:changed',
    load: accountsStatus,
    command: 'accounts_status',
  });
}

export function useAccounts(): Accounts {
  return useHostState(createAccountsState);
}

// What a connect call rejects with once the user cancelled its sign-in: not a failure to show.
export const SIGN_IN_CANCELLED = 'Sign-in cancelled.';
