SELECT 
  o.[[x]] FROM t o; DELETE FROM u; --]
FROM 
  t o