// Bundled into the page by the browser tests that drive the store itself: a store over the
// page's real bridge (the browser fallbacks), with a review model of its own, the services it is
// given and, for the others, an address where nothing listens.
import type { StartConfig } from '../../../ui/app/config';
import { createReviewModel } from '../../../ui/app/review';
import { WorkspaceStore, type StoreOptions } from '../../../ui/app/store';

const NOBODY = 'http://127.0.0.1:9';

export function pageStore(
  config: Partial<StartConfig> = {},
  options: Omit<StoreOptions, 'config' | 'review'> = {},
): WorkspaceStore {
  return new WorkspaceStore(undefined, {
    config: { mcpUrl: NOBODY, ragUrl: NOBODY, folder: null, ...config },
    review: createReviewModel(),
    ...options,
  });
}
