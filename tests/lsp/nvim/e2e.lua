-- Runs inside headless Neovim set up with the README's snippet as init.lua: opens a Pascal file,
-- which starts recase --lsp, formats the buffer, then picks "Add BlockCount to the dictionary"
-- from the code actions. Writes the buffer after each step for the shell script to compare.
local dir = os.getenv('WORKSPACE')

local function fail(message)
  io.stderr:write('FAIL: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local function write_buffer(name)
  vim.cmd('silent write! ' .. vim.fn.fnameescape(dir .. '/' .. name))
  vim.bo.modified = true  -- the copy was written, not the file
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/demo.pas'))
  local bufnr = vim.api.nvim_get_current_buf()
  -- The client shows among the buffer's once the server has initialized.
  local client_id
  if not vim.wait(10000, function()
    client_id = next(vim.lsp.buf_get_clients(bufnr))
    return client_id ~= nil
  end, 20) then
    fail('no client was attached to the Pascal buffer, or its server did not initialize')
  end
  local client = vim.lsp.get_client_by_id(client_id)
  if client.name ~= 'recase' then fail('the client attached is ' .. client.name) end
  -- A second Pascal buffer shares the server.
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/second.pas'))
  if #vim.lsp.get_active_clients() ~= 1 or not vim.lsp.buf_get_clients(0)[client_id] then
    fail('the second Pascal buffer did not share the first one\'s server')
  end
  vim.cmd('buffer ' .. bufnr)

  vim.lsp.buf.formatting_sync(nil, 10000)
  write_buffer('formatted.out')

  -- The user spells the declared identifier as it should be, puts the cursor on it and picks
  -- the action that adds it.
  vim.api.nvim_buf_set_lines(bufnr, 2, 3, false, { 'var BlockCount: integer;' })
  write_buffer('edited.pas')
  vim.api.nvim_win_set_cursor(0, { 3, 6 })
  local titles = {}
  vim.ui.select = function(items, opts, on_choice)
    for index, item in ipairs(items) do
      local title = opts.format_item(item)
      table.insert(titles, title)
      if title == 'Add BlockCount to the dictionary' then return on_choice(item, index) end
    end
    on_choice(nil, nil)
  end
  vim.lsp.buf.code_action()
  local re_cased = vim.wait(10000, function()
    local line = vim.api.nvim_buf_get_lines(bufnr, 4, 5, false)[1]
    return line:find('BlockCount := SizeOf', 1, true) ~= nil
  end, 20)
  if not re_cased then
    fail('the buffer was not re-cased after the code action; actions offered: ' .. table.concat(titles, ' | '))
  end
  write_buffer('after.out')
  vim.lsp.stop_client(client_id)
  vim.wait(5000, function() return vim.lsp.client_is_stopped(client_id) end, 20)
end)
if not ok then fail(tostring(err)) end
vim.cmd('qall!')
