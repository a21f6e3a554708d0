SELECT 
  o.x
FROM 
  q.dbo.[order items] o, 
  dbo.[my t] m, 
  a.b.c.d x